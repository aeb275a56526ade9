// Replays inputs through the door fuzzer's checks without libFuzzer, in
// the ordinary build: every file named, and every file in each directory
// named, once. A broken rule aborts with the fuzzer's message.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path().string());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY-OR-FILE...\n", argv[0]);
        return 2;
    }
    for (const std::string& path : inputs) {
        bbssample::Image image;
        std::string error;
        if (!bbssample::ReadImage(path, &image, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), image.size());
        LLVMFuzzerTestOneInput(image.data(), image.size());
    }
    std::printf("replayed %zu inputs, no rule broken\n", inputs.size());
    return 0;
}
