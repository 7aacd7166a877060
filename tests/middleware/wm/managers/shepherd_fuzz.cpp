// Fuzz target for shepherd's parsers of outside input: the command line (the input split at NUL bytes into
// arguments) and the number that sum_groups prints (the whole input as one line).
#include "shepherd.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    int count = 0;
    if (parse_collection_count(text.c_str(), &count) == 0 && count < 0)
        __builtin_trap();

    std::vector<std::string> args = {"shepherd"};
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    char *file = nullptr;
    int daemonize_flag = 0;
    int balance_flag = 0;
    FILE *saved = stderr;
    stderr = fopen("/dev/null", "w"); // the help screen
    int result = parse_args(static_cast<int>(args.size()), argv.data(), &file, &daemonize_flag, &balance_flag);
    fclose(stderr);
    stderr = saved;
    if (result == 0 && file == nullptr)
        __builtin_trap();
    return 0;
}
