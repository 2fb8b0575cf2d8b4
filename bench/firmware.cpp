// Preparing firmware images: a 64 KiB TI-TXT image (about 200 KB of text, written by srec_cat)
// read and cut into packets, side by side with srec_cat reading the same file into binary; an
// image of the size a sled takes (32 KiB of main code and the vector area); and a signed binary
// image checked and cut.
//
// 64 KiB at 8000 run past FFFF, so the cutter refuses that image, but only at the very end,
// after reading and cutting all of it (129 packets): the figure is the whole work.
//
// srec_cat runs as a process, so its figure includes starting it; BM_SrecCatStartUp shows that
// part alone (a one-byte image).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "trevano/host/Files.h"
#include "trevano/host/FirmwareSignature.h"

extern char** environ;

namespace {

using namespace trevano;
namespace fs = std::filesystem;

constexpr std::size_t kImageSize = 64 * 1024;

Bytes randomBytes(std::size_t n) {
    Bytes out(n);
    unsigned x = 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Runs a program to its end; true when it exits 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The images, made once in a scratch directory.
struct Images {
    fs::path dir;
    fs::path text;  // 64 KiB at 8000, as srec_cat writes TI-TXT
    fs::path tiny;  // one byte
    fs::path fits;  // 32 KiB of main code and the vector area
    bool haveSrecCat = false;
    std::string textContent;
    std::string fitsContent;

    Images() {
        std::string pattern = (fs::temp_directory_path() / "trevano-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
        writeFile(dir / "image.bin", randomBytes(kImageSize));
        writeFile(dir / "tiny.bin", Bytes{0x42});
        writeFile(dir / "code.bin", randomBytes(0x7F00));
        writeFile(dir / "vectors.bin", randomBytes(0x20));
        text = dir / "image.txt";
        tiny = dir / "tiny.txt";
        fits = dir / "fits.txt";
        haveSrecCat = run({"srec_cat", (dir / "image.bin").string(), "-binary", "-offset", "0x8000",
                           "-o", text.string(), "-ti-txt"}) &&
                      run({"srec_cat", (dir / "tiny.bin").string(), "-binary", "-offset", "0x8000",
                           "-o", tiny.string(), "-ti-txt"}) &&
                      run({"srec_cat", (dir / "code.bin").string(), "-binary", "-offset", "0x8000",
                           (dir / "vectors.bin").string(), "-binary", "-offset", "0xFFE0", "-o",
                           fits.string(), "-ti-txt"});
        if (haveSrecCat) {
            textContent = contents(text);
            fitsContent = contents(fits);
        }
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ~Images() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Images& images() {
    static Images i;
    return i;
}

void BM_CutTextImage64K(benchmark::State& state) {
    const Images& i = images();
    if (!i.haveSrecCat) {
        state.SkipWithError("srec_cat (package srecord) is not installed");
        return;
    }
    for (auto _ : state) {
        const firmware::PreparedImage image = firmware::cutTextImage(i.textContent);
        benchmark::DoNotOptimize(image);
    }
    state.counters["text_bytes"] = static_cast<double>(i.textContent.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * i.textContent.size()));
}
BENCHMARK(BM_CutTextImage64K)->Unit(benchmark::kMicrosecond);

void BM_CutTextImageThatFits(benchmark::State& state) {
    const Images& i = images();
    if (!i.haveSrecCat) {
        state.SkipWithError("srec_cat (package srecord) is not installed");
        return;
    }
    std::size_t packets = 0;
    for (auto _ : state) {
        const firmware::PreparedImage image = firmware::cutTextImage(i.fitsContent);
        if (!image.ok()) {
            state.SkipWithError(image.detail.c_str());
            return;
        }
        packets = image.packets.size();
        benchmark::DoNotOptimize(image);
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * i.fitsContent.size()));
}
BENCHMARK(BM_CutTextImageThatFits)->Unit(benchmark::kMicrosecond);

// Reading the file too, as srec_cat does.
void BM_ReadAndCutTextImage64K(benchmark::State& state) {
    const Images& i = images();
    if (!i.haveSrecCat) {
        state.SkipWithError("srec_cat (package srecord) is not installed");
        return;
    }
    for (auto _ : state) {
        const std::optional<Bytes> file = host::Files::contentsAtPath(i.text.string());
        const firmware::PreparedImage image = firmware::cutTextImage(
            std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * i.textContent.size()));
}
BENCHMARK(BM_ReadAndCutTextImage64K)->Unit(benchmark::kMicrosecond);

void BM_SrecCat64K(benchmark::State& state) {
    const Images& i = images();
    if (!i.haveSrecCat) {
        state.SkipWithError("srec_cat (package srecord) is not installed");
        return;
    }
    const std::string out = (i.dir / "out.bin").string();
    for (auto _ : state) {
        if (!run({"srec_cat", i.text.string(), "-ti-txt", "-o", out, "-binary"})) {
            state.SkipWithError("srec_cat failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * i.textContent.size()));
}
BENCHMARK(BM_SrecCat64K)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SrecCatStartUp(benchmark::State& state) {
    const Images& i = images();
    if (!i.haveSrecCat) {
        state.SkipWithError("srec_cat (package srecord) is not installed");
        return;
    }
    const std::string out = (i.dir / "tiny-out.bin").string();
    for (auto _ : state) {
        if (!run({"srec_cat", i.tiny.string(), "-ti-txt", "-o", out, "-binary"})) {
            state.SkipWithError("srec_cat failed");
            return;
        }
    }
}
BENCHMARK(BM_SrecCatStartUp)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The largest binary image a transfer counts (255 packets), signed: signature check and cut.
void BM_VerifyAndCutBinaryImage(benchmark::State& state) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Bytes file = randomBytes(255 * 512 - 74);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 80;
    Bytes der(length);
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(context, der.data(), &length, file.data(), file.size());
    EVP_MD_CTX_free(context);
    der.resize(length);
    file.insert(file.end(), der.begin(), der.end());
    file.push_back(static_cast<std::uint8_t>(length));
    file.push_back(0);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* pem = nullptr;
    const long n = BIO_get_mem_data(bio, &pem);
    host::FirmwareSignature::setVerificationKey(std::string(pem, static_cast<std::size_t>(n)));
    BIO_free(bio);
    EVP_PKEY_free(key);
    for (auto _ : state) {
        if (host::SB_VERIFY_ecdsa(file.data(), static_cast<std::uint32_t>(file.size())) != 0) {
            state.SkipWithError("the signature does not verify");
            return;
        }
        benchmark::DoNotOptimize(firmware::cutBinaryImage(file));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_VerifyAndCutBinaryImage)->Unit(benchmark::kMicrosecond);

}  // namespace
