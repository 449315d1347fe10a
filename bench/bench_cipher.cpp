// CTranslate encipher + decipher round trips beside the same job done with raw
// EVP calls (same key, AES-256-CBC, zero IV, a fresh context per operation as
// CTranslate uses). CTranslate additionally derives its key on every call and
// takes its lock. The plaintexts are the system's own frames: the portal request
// and the service's status message as sent (with their NUL), and 100 B, 4 KiB and
// 128 KiB cut from repeated host-information reports. After the runs one line per
// size gives the CPU-time ratio (medians with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>

#include "CTranslate.h"
#include "bench_texts.h"
#include "qor_cipher_keys.h"

namespace {

const int kSizes[] = {100, int(sizeof(bench_texts::kPortalRequest)), int(sizeof(bench_texts::kServiceStatus)),
                      4096, 128 * 1024};

// The request and the status message whole (frames carry the text's NUL); other
// sizes are cut from host-information reports laid end to end.
std::vector<unsigned char> plain_of(size_t n) {
    const char *text = bench_texts::kHipReport;
    size_t len = sizeof(bench_texts::kHipReport) - 1;
    if (n == sizeof(bench_texts::kPortalRequest))
        text = bench_texts::kPortalRequest, len = n;
    else if (n == sizeof(bench_texts::kServiceStatus))
        text = bench_texts::kServiceStatus, len = n;
    std::vector<unsigned char> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(text[i % len]);
    return p;
}

void raw_key(unsigned char key[32]) {
    unsigned char k[EVP_MAX_MD_SIZE], d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(QOR_CIPHER_CONSTANT, strlen(QOR_CIPHER_CONSTANT), k, &n, EVP_md5(), nullptr);
    std::string joined = std::string(QOR_CIPHER_PASSPHRASE) + std::string(reinterpret_cast<char *>(k), 16);
    EVP_Digest(joined.data(), joined.size(), d, &n, EVP_md5(), nullptr);
    memcpy(key, d, 16);
    memcpy(key + 16, d, 16);
}

int raw_crypt(int encrypt, const unsigned char *key, const unsigned char *in, int len, unsigned char *out) {
    static const unsigned char iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt) == 1 &&
                    EVP_CipherUpdate(ctx, out, &a, in, len) == 1 && EVP_CipherFinal_ex(ctx, out + a, &b) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? a + b : -1;
}

void BM_CTranslate(benchmark::State &state) {
    const int n = int(state.range(0));
    const std::vector<unsigned char> plain = plain_of(size_t(n));
    std::vector<unsigned char> cipher(size_t(n) + 32), back(size_t(n) + 32);
    CTranslate t;
    for (auto _ : state) {
        int c = 0, p = 0;
        if (t.enc(plain.data(), n, cipher.data(), int(cipher.size()), &c) != 0 ||
            t.dec(cipher.data(), c, back.data(), int(back.size()), &p) != 0 || p != n) {
            state.SkipWithError("CTranslate round trip failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_RawEvp(benchmark::State &state) {
    const int n = int(state.range(0));
    const std::vector<unsigned char> plain = plain_of(size_t(n));
    std::vector<unsigned char> cipher(size_t(n) + 32), back(size_t(n) + 32);
    unsigned char key[32];
    raw_key(key);
    for (auto _ : state) {
        const int c = raw_crypt(1, key, plain.data(), n, cipher.data());
        if (c < 0 || raw_crypt(0, key, cipher.data(), c, back.data()) != n) {
            state.SkipWithError("raw EVP round trip failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int s : kSizes)
        b->Arg(s);
}

BENCHMARK(BM_CTranslate)->Apply(sizes);
BENCHMARK(BM_RawEvp)->Apply(sizes);

// Console output as usual, plus the CPU time per iteration of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        // With --benchmark_repetitions the median stands for the size; else the single run.
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &m : reporter.medians)
        reporter.times[m.first] = m.second;
    for (int s : kSizes) {
        const std::string arg = "/" + std::to_string(s);
        const auto t = reporter.times.find("BM_CTranslate" + arg);
        const auto r = reporter.times.find("BM_RawEvp" + arg);
        if (t != reporter.times.end() && r != reporter.times.end() && r->second > 0)
            printf("ratio CTranslate/raw EVP, %d bytes: %.3f%s\n", s, t->second / r->second,
                   s == 4096 ? (t->second / r->second <= 1.2 ? " (target 1.2: met)" : " (target 1.2: missed)")
                             : "");
    }
    benchmark::Shutdown();
    return 0;
}
