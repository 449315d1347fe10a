// Read (parse) and write (print) of the system's own XML texts (bench_texts.h:
// the portal request, the service's status message, the agent's status reply to
// the GUI, a per-user settings file, a host-information report, a request of
// 130,000 same-named siblings) with our reader
// and writer, beside expat (parse) and libxml2 (parse and serialise). After the
// runs a table of CPU-time ratios against both is printed (medians with
// --benchmark_repetitions), and the worst read/expat ratio against its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if __has_include(<expat.h>)
#include <expat.h>
// Defined only when the header is found; without it the expat functions and their registration
// drop out, and the expat columns and ratios of the table print as zero.
#define QOR_BENCH_EXPAT 1
#endif
#if __has_include(<libxml/parser.h>)
#include <libxml/parser.h>
#include <libxml/tree.h>
#define QOR_BENCH_LIBXML2 1
#endif

#include "bench_texts.h"
#include "qor_debug.h"
#include "qor_xml.h"

namespace {

// The per-portal sections are tagged "Settings\\<portal>", which is not an XML name:
// expat and libxml2 refuse it, so they read a copy with '_' in place of '\\'.
std::string ForStrictParsers(std::string text) {
    // One byte replaces one byte, so the copy keeps the length of the original and the byte rates
    // stay comparable between the parsers.
    for (char &c : text)
        if (c == '\\')
            c = '_';
    return text;
}

const std::vector<std::pair<std::string, std::string>> &Texts() {
    // Built once, on the first call, and never changed after: the benchmarks keep pointers to
    // these strings until they run.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"request", bench_texts::kPortalRequest},
        {"reply", bench_texts::kServiceStatus},
        {"gui-reply", bench_texts::kGuiStatusReply},
        {"settings", bench_texts::kUserSettings},
        {"hip", bench_texts::kHipReport},
        {"siblings", bench_texts::ManySiblings(130000)}};
    return texts;
}

// One allocator serves all iterations, so its construction is not timed.
void QorRead(benchmark::State &state, const std::string *text) {
    qor_allocator *a = qor_alloc_construct();
    char err[QOR_XML_ERR_SIZE];
    for (auto _ : state) {
        err[0] = '\0';
        qor_objdb *db = qor_obj_xml_from_buf(a, text->c_str(), 1024, nullptr, 0, err);
        if (!db) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop before
            // the null tree is used.
            state.SkipWithError("parse failed");
            break;
        }
        // Freeing the tree is timed as part of a read, as the libxml2 and expat loops also time
        // their own freeing.
        qor_objdb_destruct(db, true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
    qor_alloc_destruct(a);
}

void QorWrite(benchmark::State &state, const std::string *text) {
    qor_allocator *a = qor_alloc_construct();
    char err[QOR_XML_ERR_SIZE] = {};
    // Parsed once before the timed loop, so that only printing is measured.
    qor_objdb *db = qor_obj_xml_from_buf(a, text->c_str(), 1024, nullptr, 0, err);
    size_t printed = 0;
    for (auto _ : state) {
        char *out = nullptr;
        size_t size = 0;
        // A failed parse is reported here, inside the loop, and the null test comes first so that
        // the root of a null tree is never asked for.
        if (!db || qor_obj_xml_sprint(a, qor_objdb_get_root(db), &out, &size) != 0) {
            state.SkipWithError("print failed");
            break;
        }
        // The byte rate counts the printed text, whose length can differ from that of the text
        // read.
        printed = size;
        qor_free(a, out, size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
    qor_objdb_destruct(db, true);
    qor_alloc_destruct(a);
}

#ifdef QOR_BENCH_EXPAT
void XMLCALL OnStart(void *user, const XML_Char *, const XML_Char **) {
    ++*static_cast<int *>(user);
}
// The empty handlers are still registered, so expat pays for the calls at end tags and character
// data although nothing is kept.
void XMLCALL OnEnd(void *, const XML_Char *) {}
void XMLCALL OnText(void *, const XML_Char *, int) {}

// Builds no tree: expat only scans the text and calls the handlers, so this is a lean yardstick
// for a reader that does build one.
void ExpatRead(benchmark::State &state, const std::string *text) {
    int elements = 0;
    for (auto _ : state) {
        // A parser that was given its final chunk cannot simply take another document, so each
        // iteration makes a new one.
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &elements);
        XML_SetElementHandler(p, OnStart, OnEnd);
        XML_SetCharacterDataHandler(p, OnText);
        // The last argument marks this chunk as the whole document, so an element left open is an
        // error.
        if (XML_Parse(p, text->data(), static_cast<int>(text->size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(p);
    }
    benchmark::DoNotOptimize(elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}
#endif

#ifdef QOR_BENCH_LIBXML2
void Libxml2Read(benchmark::State &state, const std::string *text) {
    for (auto _ : state) {
        // The name only labels the document, no such file is opened. The options forbid network
        // access and keep parser messages off stderr.
        xmlDocPtr doc = xmlReadMemory(text->data(), static_cast<int>(text->size()), "x.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            state.SkipWithError("libxml2 failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

void Libxml2Write(benchmark::State &state, const std::string *text) {
    xmlDocPtr doc = xmlReadMemory(text->data(), static_cast<int>(text->size()), "x.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    for (auto _ : state) {
        xmlChar *out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
}
#endif

// Keeps each benchmark's CPU time per iteration (ns): the median over
// --benchmark_repetitions when given, else the single run's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Both maps are keyed by names such as "qor_read/request". With repetitions each run
    // overwrites the entry in ns, so medians are kept apart.
    std::map<std::string, double> ns;
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            // The function name carries no aggregate suffix, so a median lands under the same key
            // as its single runs.
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ns[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios(RatioReporter &rep) {
    // Medians replace the last single run; without repetitions the map is empty and ns stays as it
    // is.
    for (const auto &m : rep.medians)
        rep.ns[m.first] = m.second;
    printf("\n%-10s %7s %12s %12s %12s %12s %12s %10s %10s %11s\n", "text", "bytes", "qor read", "expat",
           "xml2 read", "qor write", "xml2 write", "read/expat", "read/xml2", "write/xml2");
    double worst = 0, worst_xml2 = 0;
    for (const auto &t : Texts()) {
        // Gives 0 for a benchmark that was filtered out, failed or not built, which the code below
        // takes as no measurement.
        auto get = [&](const char *kind) {
            auto it = rep.ns.find(std::string(kind) + "/" + t.first);
            return it == rep.ns.end() ? 0.0 : it->second;
        };
        double qr = get("qor_read"), ex = get("expat_read"), xr = get("libxml2_read");
        double qw = get("qor_write"), xw = get("libxml2_write");
        // 3000 ns against 2000 ns gives 1.50; a missing expat time gives 0, which cannot raise the
        // worst value.
        const double re = ex > 0 ? qr / ex : 0.0;
        worst = re > worst ? re : worst;
        // Reads and writes share one worst value: ratios of 1.10 and 1.30 leave 1.30, which misses
        // the target.
        for (double r : {xr > 0 ? qr / xr : 0.0, xw > 0 ? qw / xw : 0.0})
            worst_xml2 = r > worst_xml2 ? r : worst_xml2;
        printf("%-10s %7zu %10.0fns %10.0fns %10.0fns %10.0fns %10.0fns %10.2f %10.2f %11.2f\n",
               t.first.c_str(), t.second.size(), qr, ex, xr, qw, xw, re, xr > 0 ? qr / xr : 0.0,
               xw > 0 ? qw / xw : 0.0);
    }
    // Still 0 when no pair was measured; the line is then left out instead of claiming the target
    // was met.
    if (worst > 0)
        printf("ratio XML read/expat, worst text: %.2f (target 2.0: %s)\n", worst,
               worst <= 2.0 ? "met" : "missed");
    if (worst_xml2 > 0)
        printf("ratio XML read or write/libxml2, worst: %.2f (target 1.2: %s)\n", worst_xml2,
               worst_xml2 <= 1.2 ? "met" : "missed");
}

}  // namespace

int main(int argc, char **argv) {
    // Errors only: failed benchmark parses would otherwise log on every iteration.
    g_qor_log_level = QOR_LOG_ERROR;
    for (const auto &t : Texts()) {
        const std::string *text = &t.second;
        benchmark::RegisterBenchmark(("qor_read/" + t.first).c_str(), QorRead, text);
        benchmark::RegisterBenchmark(("qor_write/" + t.first).c_str(), QorWrite, text);
        // Static and sized in full on the first pass: the strings must neither move nor die, since
        // the registered benchmarks hold their addresses.
        static std::vector<std::string> strict_texts(Texts().size());
        // The distance from the first element is the index of the text, 3 for "settings".
        std::string &strict = strict_texts[static_cast<size_t>(&t - &Texts()[0])];
        strict = ForStrictParsers(t.second);
        // Our reader and writer were registered above with the original text; the benchmarks below
        // get the copy.
        text = &strict;
#ifdef QOR_BENCH_EXPAT
        benchmark::RegisterBenchmark(("expat_read/" + t.first).c_str(), ExpatRead, text);
#endif
#ifdef QOR_BENCH_LIBXML2
        benchmark::RegisterBenchmark(("libxml2_read/" + t.first).c_str(), Libxml2Read, text);
        benchmark::RegisterBenchmark(("libxml2_write/" + t.first).c_str(), Libxml2Write, text);
#endif
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    PrintRatios(rep);
    benchmark::Shutdown();
    return 0;
}
