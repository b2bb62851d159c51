// Writes the reader fuzz target's seeds into a folder: every row of the
// program test's hostile-input table, with the options it has that the
// target takes, and a few inputs that read.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_inputs.h"
#include "reader_options.h"

namespace {

using namespace ombrisk_fuzz;

uint8_t IndexOf(const char* const* list, size_t count, const std::string& value, uint8_t otherwise) {
    for (size_t i = 0; i < count; ++i) {
        if (value == list[i]) {
            return static_cast<uint8_t>(i);
        }
    }
    return otherwise;
}

std::string Seed(const std::vector<std::string>& args, const std::string& input) {
    uint8_t options[kOptionBytes] = {0, 0, 0, 1, 3, 1};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string value = i + 1 < args.size() ? args[i + 1] : "";
        if (args[i] == "--decimal-comma") {
            options[1] |= 1;
        } else if (args[i] == "--date-format") {
            options[1] = static_cast<uint8_t>(
                (options[1] & 1) | IndexOf(kDateFormats, sizeof kDateFormats / sizeof *kDateFormats, value, 0) << 1);
        } else if (args[i] == "--delimiter" && value.size() == 1) {
            options[0] = static_cast<uint8_t>(value == "," ? 1 : value == ";" ? 2 : value[0]);
        } else if (args[i] == "--date-column") {
            options[2] = IndexOf(kColumns, kColumnCount, value, 0);
        } else if (args[i] == "--value-column") {
            options[3] = IndexOf(kColumns, kColumnCount, value, 1);
        }
    }
    return std::string(reinterpret_cast<const char*>(options), kOptionBytes) + input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> seeds;
    for (const ombrisk_test::HostileInput& c : ombrisk_test::HostileInputs()) {
        if (c.input.size() < 4096) {  // the long rows' point is their length, which the fuzzer finds by itself
            seeds.emplace_back(c.args, c.input);
        }
    }
    seeds.push_back({{}, ombrisk_test::SmallSeries()});
    seeds.push_back({{"--decimal-comma", "--date-format", "%d.%m.%Y"},
                     "\xEF\xBB\xBF"
                     "Datum;Kurs\r\n31.01.2020;1,5\r\n\"29.02.2020\" ;3\r\n"});
    seeds.push_back(
        {{"--value-column", "Kurs \xE2\x82\xAC"},
         ombrisk_test::Utf16(u"Datum\tKurs \u20AC\r\n2020-01-31\t2\r\n2020-02-29T23:59:59.9\t3\r\n", false)});
    seeds.push_back({{}, "\r\n\r\n \r\n2020-03-31,121\r2020-02-28,110\n45000.5,1e-400\n"});
    int n = 0;
    for (const auto& [args, input] : seeds) {
        const std::string path = std::string(argv[1]) + "/hostile-" + std::to_string(n++);
        std::ofstream(path, std::ios::binary) << Seed(args, input);
    }
    return 0;
}
