// Numbered requests and their replies for the stand-in clients' --repeat mode:
// "{seq}" in a request text becomes its number, and the stand-in service
// answers request N with a notice holding "soak <type> N".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace soak {

inline std::string WithSeq(std::string text, int seq) {
    const std::string mark = "{seq}", n = std::to_string(seq);
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + n.size()))
        text.replace(at, mark.size(), n);
    return text;
}

// Counts the replies to requests 1..count: each number once, in any order.
class Tally {
public:
    Tally(const char *program, int count) : m_program(program), m_got(static_cast<size_t>(count) + 1, 0) {}

    // Takes one reply when requests below next were sent; prints "reply <type> N"
    // to out for a first answer. True when it was one.
    bool Take(const std::string &reply, int next, FILE *out) {
        const size_t at = reply.find("soak ");
        char word[64] = {0};
        int seq = 0;
        if (at == std::string::npos || sscanf(reply.c_str() + at + 5, "%63s %d", word, &seq) != 2 ||
            seq <= 0 || seq >= next || static_cast<size_t>(seq) >= m_got.size()) {
            ++others;
            return false;
        }
        if (m_got[static_cast<size_t>(seq)]) {
            ++duplicates;
            fprintf(stderr, "%s: reply %d came twice\n", m_program, seq);
            return false;
        }
        m_got[static_cast<size_t>(seq)] = 1;
        ++replies;
        fprintf(out, "reply %s %d\n", word, seq);
        return true;
    }

    int replies = 0;
    int duplicates = 0;
    int others = 0;

private:
    const char *m_program;
    std::vector<char> m_got;
};

}  // namespace soak
