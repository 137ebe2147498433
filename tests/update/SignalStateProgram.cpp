// Stands in for the program that the update road starts: copies the SigBlk and SigIgn lines of its
// own /proc/self/status (the signals blocked and ignored as it begins) into the file its one
// argument names, written whole, by rename, so the test can read it once it appears.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::ifstream status("/proc/self/status");
    std::string record;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            record += line + "\n";
    const std::string part = std::string(argv[1]) + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << record;
        if (!out.flush())
            return 1;
    }
    return std::rename(part.c_str(), argv[1]) == 0 ? 0 : 1;
}
