// vorlane-fwgen: writes the synthetic firmware files a build embeds when no
// maker's firmware is given.
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Format.h"
#include "tools/fwgen/FirmwareGenerator.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>


namespace {

const char kUsage[] =
    "Usage: vorlane-fwgen [--sums] VARIANT OUTDIR\n"
    "  Writes kolv.s19, kolv_demo.s19, vusk.hex and vusk_demo.hex for the variant\n"
    "  (its key, fyx or qor: letters and digits, the seed is made from it).\n"
    "  --sums  also prints the 16-bit sum of each file's data bytes\n";

// Writes to a temporary name beside the target and moves it into place at the end, so a failed
// write does not leave half a file under the final name. Binary mode keeps the CR LF line ends as
// generated.
bool WriteFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temp = path + Format(".tmp%ld", static_cast<long>(ProcessId()));
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = Format("%s: cannot create: %s", temp.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes first so that it runs even after a short write, and because buffered data
    // may fail only then. The target is replaced only if both went well.
    if (std::fclose(f) != 0 || !ok || !ReplaceFileWith(temp, path)) {
        error = Format("%s: write error", path.c_str());
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

int Run(int argc, char** argv)
{
    bool sums = false;
    std::string variant, dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--sums") {
            sums = true;
        } else if (variant.empty()) {
            variant = a;
        } else if (dir.empty()) {
            dir = a;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    bool keyOk = !variant.empty();
    for (char c : variant)
        keyOk = keyOk && std::isalnum(static_cast<unsigned char>(c));
    if (!keyOk) {
        std::cerr << "vorlane-fwgen: the variant is its key, letters and digits only\n" << kUsage;
        return 2;
    }
    // A fixed seed per variant and image: builds are reproducible.
    const uint64_t seedBase = CFirmwareGenerator::SeedFor(variant);
    if (dir.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    uint64_t index = 0;
    for (const CImageShape& shape : CFirmwareGenerator::ShippedShapes()) {
        std::string text, error;
        uint16_t sum;
        if (!CFirmwareGenerator::Generate(shape, seedBase + ++index, text, sum, error) ||
            !WriteFile(dir + "/" + shape.fileName, text, error)) {
            std::cerr << "vorlane-fwgen: " << error << "\n";
            return 1;
        }
        if (sums)
            std::cout << Format("%s %04X\n", shape.fileName, sum);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An exception ends with the same status 1 as a failed image.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vorlane-fwgen: " << e.what() << "\n";
    }
    return 1;
}
