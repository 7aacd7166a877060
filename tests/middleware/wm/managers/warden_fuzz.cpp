// Fuzz target of warden's parsers of outside input: the command line (parse_args and its checks), the load
// calculator's answer and the freshness file's value. The first byte chooses the parser; the rest is its
// input (for the command line, arguments separated by NUL bytes).
#include "warden.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void fuzz_parse_args(const std::string &text)
{
    std::vector<std::string> args = {"warden"};
    size_t from = 0;
    for (size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
        args.push_back(text.substr(from, nul - from));
    args.push_back(text.substr(from));
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char *mount, *script, *update, *calc, *lock, *name;
    unsigned int group;
    int daemonize_flag, dummy;
    if (parse_args(static_cast<int>(args.size()), argv.data(), &mount, &script, &update, &calc, &lock, &name, &group,
                   &daemonize_flag, &dummy) == 0) {
        // Accepted: the three required texts are there, a group fits an int, the names are plain.
        if (mount == nullptr || script == nullptr || name == nullptr || mount[0] != '/' || group > 2147483647u)
            __builtin_trap();
    }
}

} // namespace

// The help screen goes to standard error at every refused command line: the parsers write to /dev/null,
// while the fuzzer's own report (its coverage included) stays on the real standard error.
FILE *quiet_stderr()
{
    static FILE *null_file = fopen("/dev/null", "w");
    return null_file;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    int value = 0;
    FILE *saved = stderr;
    stderr = quiet_stderr() != nullptr ? quiet_stderr() : saved;
    switch (data[0] % 3) {
    case 0: fuzz_parse_args(text); break;
    case 1: warden_parse_load_answer(text.c_str(), &value); break;
    default: warden_parse_freshness_value(text.c_str(), &value); break;
    }
    stderr = saved;
    return 0;
}
