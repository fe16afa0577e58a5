#pragma once
// What a fuzz target asserts: a broken invariant is a crash libFuzzer keeps.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Reads an input front to back; past the end every read yields zero.
class CFuzzInput {
public:
    CFuzzInput(const unsigned char* data, size_t size) : m_p(data), m_n(size) {}
    bool Empty() const { return m_n == 0; }
    size_t Left() const { return m_n; }
    unsigned char Byte()
    {
        if (!m_n)
            return 0;
        --m_n;
        return *m_p++;
    }
    // Up to `max` bytes, or all that are left.
    std::string Bytes(size_t max)
    {
        size_t k = max < m_n ? max : m_n;
        std::string s(reinterpret_cast<const char*>(m_p), k);
        m_p += k;
        m_n -= k;
        return s;
    }
    std::string Rest() { return Bytes(m_n); }
    // Text up to (not including) `delimiter`, which is consumed.
    std::string Until(char delimiter)
    {
        std::string s;
        while (m_n) {
            char c = static_cast<char>(Byte());
            if (c == delimiter)
                break;
            s += c;
        }
        return s;
    }

private:
    const unsigned char* m_p;
    size_t m_n;
};
