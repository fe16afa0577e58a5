// vorlane-pack: standard firmware files to the wizard's packed image form,
// and back for checking.
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "records/PackedImage.h"
#include "platform/Format.h"
#include "platform/InputFile.h"
#include "records/RecordReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>


namespace {

// EXIT_BAD_INPUT also stands for output that cannot be written and for exceptions caught in main.
enum { EXIT_OK = 0, EXIT_BAD_INPUT = 1, EXIT_USAGE = 2 };

const char kUsage[] =
    "Usage:\n"
    "  vorlane-pack pack --master|--slave [--announce-extra N] [--pad-text N] IN OUT\n"
    "      Pack a Motorola S-record file (--master) or an Intel hex file (--slave).\n"
    "      Header (S0) and count (S5, S6) records are checked, not packed.\n"
    "      --announce-extra N  header record count N above the records stored\n"
    "      --pad-text N        header text size N bytes above the record text\n"
    "  vorlane-pack unpack --master|--slave [--channel N] IN [OUT]\n"
    "      Record text of a packed image, CR LF lines, to OUT or standard output.\n"
    "      --channel N         slave lines with the channel prefix @NN (0 to 255);\n"
    "                          without it the slave text is a standard hex file\n"
    "  vorlane-pack info --master|--slave IN\n"
    "      Counts and sizes of a packed image, or of a standard file (.s19 .srec\n"
    "      .mot .s28 .s37 .hex .ihx).\n"
    "  vorlane-pack --help | --version\n"
    "OUT is never IN (by any name or link); it is written whole or left as it was.\n"
    "Exit status: 0 done, 1 bad input, 2 usage error.\n";

// Filled by Run and only read by the commands. A mode or channel of -1 means not given; files
// holds the names in the order typed, input first, then output.
struct SOptions {
    std::string command;
    int mode = -1;  // 0 master, 1 slave
    long long announceExtra = 0;
    long long padText = 0;
    long long channel = -1;
    std::vector<std::string> files;
};

// Returns the exit status so that Run can report a mistake and leave in one statement.
int Usage(const std::string& why)
{
    std::cerr << "vorlane-pack: " << why << "\n" << kUsage;
    return EXIT_USAGE;
}

// Accepts plain decimal digits only, so signs and spaces fail. On failure value keeps what it had.
bool ParseNumber(const std::string& text, long long max, long long& value)
{
    // Ten digits always fit a long long, so the sum below cannot overflow and the limit can be
    // tested afterwards: 4294967296 is read in full and then refused against a limit of
    // 4294967295.
    if (text.empty() || text.size() > 10)
        return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

bool ReadBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    std::string text;
    if (!CInputFile::Read(path, text, error))
        return false;
    bytes.assign(text.begin(), text.end());
    return true;
}

// Written beside the target and renamed over it, so a failed write never
// leaves a half image under the target's name.
bool WriteBytes(const std::string& path, const void* data, size_t size, std::string& error)
{
    // The process id keeps two runs writing the same target from sharing a temporary file, and
    // staying in the target's folder lets the file be renamed into place.
    const std::string temp = path + Format(".tmp%ld", static_cast<long>(ProcessId()));
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = Format("%s: cannot create: %s", temp.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    // Closed even after a short write so the handle is released; the result matters because
    // buffered bytes may reach the disk only here.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = Format("%s: write error", temp.c_str());
        std::remove(temp.c_str());
        return false;
    }
    // Runs only once the temporary file is complete and closed. If it fails, the temporary file is
    // removed as well.
    if (!ReplaceFileWith(temp, path)) {
        error = Format("%s: cannot replace: %s", path.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The image holds what the flash monitor takes: header (S0) and count
// (S5, S6) records describe the file and stay out.
std::vector<CPackedRecord> PackedRecords(const CFirmwareFile& file)
{
    std::vector<CPackedRecord> records;
    // Keeps the file's order and copies everything else, the closing S7 record included.
    for (const CPackedRecord& r : file.records)
        if (r.type != "S0" && r.type != "S5" && r.type != "S6")
            records.push_back(r);
    return records;
}

// Everything but 0 counts as slave; Run has refused an unset mode before a command gets here.
RecordFormat FormatOf(int mode) { return mode == 0 ? RecordFormat::Motorola : RecordFormat::Intel; }

// Reads and checks the whole file, drops the records that stay out, encodes the image in memory
// and only then touches the output, so bad input leaves an existing OUT as it was.
int Pack(const SOptions& o)
{
    const std::string& in = o.files[0];
    RecordFormat named;
    // A name that tells its format must agree with the chosen mode. A name that tells nothing
    // passes, and the reader then parses it in the format of that mode. The variable named is read
    // only when the call has set it.
    if (CRecordReader::FormatFromName(in, named) && named != FormatOf(o.mode)) {
        std::cerr << "vorlane-pack: " << in
                  << (o.mode == 0 ? ": a master image is packed from Motorola S-records\n"
                                  : ": a slave image is packed from Intel hex records\n");
        return EXIT_BAD_INPUT;
    }
    CFirmwareFile file;
    std::string error;
    if (!CRecordReader::ReadFile(in, FormatOf(o.mode), file, error)) {
        std::cerr << "vorlane-pack: " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    const std::vector<CPackedRecord> records = PackedRecords(file);
    std::vector<unsigned char> image;
    // Run limits both numbers to the 32-bit maximum, so these casts lose nothing.
    const uint32_t extra = static_cast<uint32_t>(o.announceExtra);
    const uint32_t pad = static_cast<uint32_t>(o.padText);
    const bool ok = o.mode == 0 ? CPackedImage::EncodeMaster(records, extra, pad, image, error)
                                : CPackedImage::EncodeSlave(records, extra, pad, image, error);
    if (!ok) {
        std::cerr << "vorlane-pack: " << in << ": " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    if (!WriteBytes(o.files[1], image.data(), image.size(), error)) {
        std::cerr << "vorlane-pack: " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    return EXIT_OK;
}

// Shared by Unpack and Info. It prints the error itself, so callers only return the status, and
// they may use the outputs only when it returns true.
bool DecodeFile(const SOptions& o, int channel, std::string& text, uint32_t& count, uint32_t& textSize,
                size_t& stored)
{
    std::vector<unsigned char> bytes;
    std::string error;
    // A channel of -1 is decoded as channel 0, so slave lines carry a prefix either way; Unpack
    // takes it off again when none was asked for.
    if (!ReadBytes(o.files[0], bytes, error) ||
        !CPackedImage::Decode(bytes.data(), bytes.size(), o.mode == 1, channel < 0 ? 0 : channel, text, count,
                              textSize, stored, error)) {
        // Puts the path in front unless the message already begins with it, so it is not shown
        // twice.
        if (error.find(o.files[0]) != 0)
            error = o.files[0] + ": " + error;
        std::cerr << "vorlane-pack: " << error << "\n";
        return false;
    }
    return true;
}

int Unpack(const SOptions& o)
{
    std::string text;
    uint32_t count, textSize;
    size_t stored;
    if (!DecodeFile(o, static_cast<int>(o.channel), text, count, textSize, stored))
        return EXIT_BAD_INPUT;
    if (o.mode == 1 && o.channel < 0) {
        // No prefix: every line loses the 3 characters "@00".
        std::string plain;
        plain.reserve(text.size());
        // Relies on each line starting with the prefix and ending in a line feed. For
        // "@00:00000001FF" with CR LF, pos is 0 and end is 15, so 15 + 1 - 0 - 3 = 13 characters
        // are kept, line end included.
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = text.find('\n', pos);
            plain.append(text, pos + CPackedImage::kSlavePrefixSize, end + 1 - pos - CPackedImage::kSlavePrefixSize);
            pos = end + 1;
        }
        text.swap(plain);
    }
    std::string error;
    // With an output name the text goes through WriteBytes. On standard output the flush is part
    // of the test, since a write error may show only when the buffer is emptied.
    if (o.files.size() == 2) {
        if (!WriteBytes(o.files[1], text.data(), text.size(), error)) {
            std::cerr << "vorlane-pack: " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::cerr << "vorlane-pack: write error on standard output\n";
        return EXIT_BAD_INPUT;
    }
    return EXIT_OK;
}

// The file name decides the path: a name with a known record format is read as a standard file,
// any other as a packed image. Neither path writes a file.
int Info(const SOptions& o)
{
    RecordFormat format;
    if (CRecordReader::FormatFromName(o.files[0], format)) {
        if (format != FormatOf(o.mode)) {
            std::cerr << "vorlane-pack: " << o.files[0] << ": not a " << (o.mode == 0 ? "Motorola S-record" : "Intel hex")
                      << " file\n";
            return EXIT_BAD_INPUT;
        }
        CFirmwareFile file;
        std::string error;
        if (!CRecordReader::ReadFile(o.files[0], format, file, error)) {
            std::cerr << "vorlane-pack: " << error << "\n";
            return EXIT_BAD_INPUT;
        }
        const std::vector<CPackedRecord> records = PackedRecords(file);
        size_t text = 0;
        // Adds up the text size that packing would give without encoding anything. The master
        // formula takes all the bytes of a record, the slave formula only its data bytes, hence
        // the 4 taken off.
        for (const CPackedRecord& r : records)
            text += o.mode == 0 ? CPackedImage::MasterLineSize(r.bytes.size())
                                : CPackedImage::SlaveLineSize(r.bytes.size() - 4);
        std::cout << Format("file: %s\nrecords: %zu\nrecords packed: %zu\ndata records: %zu\ndata bytes: %llu\n",
                            o.files[0].c_str(), file.records.size(), records.size(), file.dataRecords, static_cast<unsigned long long>(file.dataBytes));
        // Without data bytes there is no range to show. The high address lies one past the last
        // byte, so 1 is taken off for printing.
        if (file.dataBytes)
            std::cout << Format("addresses: 0x%08llX-0x%08llX\n", static_cast<unsigned long long>(file.lowAddress),
                                static_cast<unsigned long long>(file.highAddress - 1));
        std::cout << Format("packed text size: %zu\n", text);
        return EXIT_OK;
    }
    std::string text;
    uint32_t count, textSize;
    size_t stored;
    if (!DecodeFile(o, 0, text, count, textSize, stored))
        return EXIT_BAD_INPUT;
    // Decoded slave lines each carry a 3-character prefix that the header text size does not
    // count. For 50 stored records 150 characters come off, which makes the two sizes comparable.
    const size_t counted = o.mode == 0 ? text.size() : text.size() - CPackedImage::kSlavePrefixSize * stored;
    // Announced and stored figures are shown side by side because --announce-extra and --pad-text
    // can set them apart.
    std::cout << Format("image: %s\nheader record count: %u\nrecords stored: %zu\nheader text size: %u\n"
                        "record text: %zu\n",
                        o.files[0].c_str(), count, stored, textSize, counted);
    return EXIT_OK;
}

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return EXIT_OK;
    }
    if (args[0] == "--version") {
        std::cout << "vorlane-pack " << VORLANE_VERSION << "\n";
        return EXIT_OK;
    }
    SOptions o;
    o.command = args[0];
    if (o.command != "pack" && o.command != "unpack" && o.command != "info")
        return Usage("unknown command '" + o.command + "'");
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](long long max, long long& out) {
            return i + 1 < args.size() && ParseNumber(args[++i], max, out);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return EXIT_OK;
        } else if (a == "--master" || a == "--slave") {
            const int mode = a == "--master" ? 0 : 1;
            if (o.mode >= 0 && o.mode != mode)
                return Usage("give either --master or --slave");
            o.mode = mode;
        } else if (a == "--announce-extra" && o.command == "pack") {
            if (!value(std::numeric_limits<uint32_t>::max(), o.announceExtra))
                return Usage("--announce-extra needs a number of records");
        } else if (a == "--pad-text" && o.command == "pack") {
            if (!value(std::numeric_limits<uint32_t>::max(), o.padText))
                return Usage("--pad-text needs a number of bytes");
        } else if (a == "--channel" && o.command == "unpack") {
            if (!value(255, o.channel))
                return Usage("--channel needs a channel number from 0 to 255");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option '" + a + "' for " + o.command);
        } else {
            o.files.push_back(a);
        }
    }
    if (o.mode < 0)
        return Usage("give --master or --slave");
    if (o.channel >= 0 && o.mode == 0)
        return Usage("--channel applies to slave images only");
    const size_t minFiles = o.command == "pack" ? 2 : 1;
    const size_t maxFiles = o.command == "info" ? 1 : 2;
    if (o.files.size() < minFiles || o.files.size() > maxFiles)
        return Usage(Format("%s takes %s", o.command.c_str(),
                            o.command == "pack" ? "IN and OUT" : o.command == "unpack" ? "IN [OUT]" : "IN"));
    // Written in place of its own input, the input would be lost for an
    // image of it (or the text of an image).
    if (o.files.size() == 2 && SameFile(o.files[0], o.files[1])) {
        std::cerr << "vorlane-pack: " << o.files[1] << " is the input file " << o.files[0]
                  << ": give another output file\n";
        return EXIT_BAD_INPUT;
    }
    if (o.command == "pack")
        return Pack(o);
    if (o.command == "unpack")
        return Unpack(o);
    return Info(o);
}
}  // namespace

int main(int argc, char** argv)
{
    // Whatever the input, the tool ends with a message and a status, never
    // with an abort.
    try {
        // The out-of-memory handler must stay ahead of the general one, which would otherwise
        // catch std::bad_alloc too, as it derives from std::exception.
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "vorlane-pack: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "vorlane-pack: " << e.what() << "\n";
    }
    return EXIT_BAD_INPUT;
}
