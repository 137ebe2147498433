// Stands in for the new program after a swap: runs the normal road's clean-up of the handed-over
// file, then records its own path and arguments in "<own path>.args" (written whole, by rename),
// so the test can see that it ran, from where, and with what.
#include <cstdio>
#include <string>

#include "update/SelfReplace.h"

int main(int argc, char** argv) {
    const std::string self = ProgramPath();
    if (argc > 1)
        DeleteHandedOverFile(self, argv[1]);

    std::string record = self + "\n";
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";
    const std::string part = self + ".args.part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr)
        return 1;
    const bool bWritten = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !bWritten)
        return 1;
    return std::rename(part.c_str(), (self + ".args").c_str()) == 0 ? 0 : 1;
}
