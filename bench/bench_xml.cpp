// Read (parse) and write (print) of the system's XML texts with our reader and
// writer, beside expat (parse) and libxml2 (parse and serialise). After the runs a
// table of time ratios against expat and libxml2 is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if __has_include(<expat.h>)
#include <expat.h>
#define QOR_BENCH_EXPAT 1
#endif
#if __has_include(<libxml/parser.h>)
#include <libxml/parser.h>
#include <libxml/tree.h>
#define QOR_BENCH_LIBXML2 1
#endif

#include "qor_debug.h"
#include "qor_xml.h"

namespace {

std::string Request()
{
    return "<request><type>connect</type><uid>1000</uid><portal>vpn.example.com</portal></request>";
}

std::string Reply()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n\t<type>status</type>\n"
           "\t<status>Connected</status>\n\t<portal>vpn.example.com</portal>\n"
           "\t<gateway>gw-east.example.com</gateway>\n\t<ip>10.20.30.40</ip>\n"
           "\t<uptime>3600</uptime>\n\t<bytes-in>123456789</bytes-in>\n\t<bytes-out>98765432</bytes-out>\n"
           "\t<message>Tunnel &amp; routes are up</message>\n</response>\n";
}

std::string Settings()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Corvane>\n\t<Settings>\n"
                    "\t\t<LatestCP>vpn.example.com</LatestCP>\n\t\t<DebugLevel>5</DebugLevel>\n"
                    "\t\t<username>alice</username>\n\t</Settings>\n";
    for (int p = 0; p < 3; ++p) {
        s += "\t<Settings\\portal" + std::to_string(p) + ".example.com>\n";
        for (int k = 0; k < 20; ++k)
            s += "\t\t<setting-key-" + std::to_string(k) + ">value-" + std::to_string(k * 37) +
                 "</setting-key-" + std::to_string(k) + ">\n";
        s += "\t\t<Prod name=\"portal\" id=\"" + std::to_string(p) + "\" ver=\"6.1\"/>\n";
        s += "\t</Settings\\portal" + std::to_string(p) + ".example.com>\n";
    }
    return s + "\t<QorSetup>\n\t\t<Path>/opt/tamsk/corvane</Path>\n\t</QorSetup>\n</Corvane>\n";
}

std::string HipReport()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hip-report name=\"hip-report\">\n"
                    "\t<md5-sum>0123456789abcdef0123456789abcdef</md5-sum>\n"
                    "\t<user-name>alice</user-name>\n\t<domain>example.com</domain>\n"
                    "\t<host-name>desk-42</host-name>\n\t<ip-address>10.20.30.40</ip-address>\n"
                    "\t<categories>\n";
    const char *cats[] = {"antivirus", "firewall", "disk-encryption", "patch-management", "data-loss"};
    for (const char *cat : cats) {
        s += "\t\t<entry name=\"" + std::string(cat) + "\">\n\t\t\t<list>\n";
        for (int i = 0; i < 25; ++i) {
            std::string n = std::to_string(i);
            s += "\t\t\t\t<entry>\n\t\t\t\t\t<ProductInfo>\n\t\t\t\t\t\t<Prod vendor=\"Vendor " + n +
                 " &amp; Co\" name=\"Product " + n + "\" version=\"1." + n + ".0\" defver=\"" + n +
                 "\" engver=\"2." + n + "\" datemon=\"5\" dateday=\"12\" dateyear=\"2024\" "
                 "prodType=\"1\" osType=\"21\"/>\n\t\t\t\t\t\t<real-time-protection>yes"
                 "</real-time-protection>\n\t\t\t\t\t\t<last-full-scan-time>n/a</last-full-scan-time>\n"
                 "\t\t\t\t\t</ProductInfo>\n\t\t\t\t</entry>\n";
        }
        s += "\t\t\t</list>\n\t\t</entry>\n";
    }
    return s + "\t</categories>\n</hip-report>\n";
}

// The per-portal sections are tagged "Settings\\<portal>", which is not an XML name:
// expat and libxml2 refuse it, so they read a copy with '_' in place of '\\'.
std::string ForStrictParsers(std::string text)
{
    for (char &c : text)
        if (c == '\\')
            c = '_';
    return text;
}

const std::vector<std::pair<std::string, std::string>> &Texts()
{
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"request", Request()}, {"reply", Reply()}, {"settings", Settings()}, {"hip", HipReport()}};
    return texts;
}

void QorRead(benchmark::State &state, const std::string *text)
{
    qor_allocator *a = qor_alloc_construct();
    char err[QOR_XML_ERR_SIZE];
    for (auto _ : state) {
        err[0] = '\0';
        qor_objdb *db = qor_obj_xml_from_buf(a, text->c_str(), 1024, nullptr, 0, err);
        if (!db) {
            state.SkipWithError("parse failed");
            break;
        }
        qor_objdb_destruct(db, true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
    qor_alloc_destruct(a);
}

void QorWrite(benchmark::State &state, const std::string *text)
{
    qor_allocator *a = qor_alloc_construct();
    char err[QOR_XML_ERR_SIZE] = {};
    qor_objdb *db = qor_obj_xml_from_buf(a, text->c_str(), 1024, nullptr, 0, err);
    size_t printed = 0;
    for (auto _ : state) {
        char *out = nullptr;
        size_t size = 0;
        if (!db || qor_obj_xml_sprint(a, qor_objdb_get_root(db), &out, &size) != 0) {
            state.SkipWithError("print failed");
            break;
        }
        printed = size;
        qor_free(a, out, size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
    qor_objdb_destruct(db, true);
    qor_alloc_destruct(a);
}

#ifdef QOR_BENCH_EXPAT
void XMLCALL OnStart(void *user, const XML_Char *, const XML_Char **) { ++*static_cast<int *>(user); }
void XMLCALL OnEnd(void *, const XML_Char *) {}
void XMLCALL OnText(void *, const XML_Char *, int) {}

void ExpatRead(benchmark::State &state, const std::string *text)
{
    int elements = 0;
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &elements);
        XML_SetElementHandler(p, OnStart, OnEnd);
        XML_SetCharacterDataHandler(p, OnText);
        if (XML_Parse(p, text->data(), static_cast<int>(text->size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(p);
    }
    benchmark::DoNotOptimize(elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}
#endif

#ifdef QOR_BENCH_LIBXML2
void Libxml2Read(benchmark::State &state, const std::string *text)
{
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text->data(), static_cast<int>(text->size()), "x.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            state.SkipWithError("libxml2 failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

void Libxml2Write(benchmark::State &state, const std::string *text)
{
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

// Keeps each benchmark's best time per iteration (ns) over its repetitions, so the
// ratios printed at the end are less disturbed by a busy machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                double t = r.GetAdjustedCPUTime();
                std::string name = r.run_name.function_name;
                auto it = ns.find(name);
                if (it == ns.end() || t < it->second)
                    ns[name] = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios(const RatioReporter &rep)
{
    printf("\n%-10s %12s %12s %12s %12s %10s %10s %10s\n", "text", "qor read", "expat", "xml2 read",
           "qor write", "xml2 write", "read/expat", "read/xml2");
    for (const auto &t : Texts()) {
        auto get = [&](const char *kind) {
            auto it = rep.ns.find(std::string(kind) + "/" + t.first);
            return it == rep.ns.end() ? 0.0 : it->second;
        };
        double qr = get("qor_read"), ex = get("expat_read"), xr = get("libxml2_read");
        double qw = get("qor_write"), xw = get("libxml2_write");
        printf("%-10s %10.0fns %10.0fns %10.0fns %10.0fns %10.0fns %10.2f %10.2f\n", t.first.c_str(),
               qr, ex, xr, qw, xw, ex > 0 ? qr / ex : 0.0, xr > 0 ? qr / xr : 0.0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Errors only: failed benchmark parses would otherwise log on every iteration.
    g_qor_log_level = QOR_LOG_ERROR;
    for (const auto &t : Texts()) {
        const std::string *text = &t.second;
        benchmark::RegisterBenchmark(("qor_read/" + t.first).c_str(), QorRead, text);
        benchmark::RegisterBenchmark(("qor_write/" + t.first).c_str(), QorWrite, text);
        static std::vector<std::string> strict_texts(Texts().size());
        std::string &strict = strict_texts[static_cast<size_t>(&t - &Texts()[0])];
        strict = ForStrictParsers(t.second);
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
