// XML reader, writer and document handles. The input is one document text (cut
// at its first NUL, as every caller hands a C string). It is parsed with
// ObjDB::SetDoc, every node is visited through Obj and ObjIter and read back by
// key, the document is printed with GetDoc and the printed text is parsed again.
// Checked promises (abort on a break):
// - the accounting allocator gets back every byte a document took;
// - every child found by iteration is found again by its key, with the same name;
// - a text the writer printed reads back, and printing that again gives the same text;
// - a value a reader takes with GetValue from the root (a plain tag, a text not
//   starting with a blank) reads back unchanged from the printed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ObjDB.h"
#include "fuzz_support.h"
#include "qor_obj.h"
#include "qor_objdb.h"
#include "qor_xml.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char *OrEmpty(const char *s) {
    return s ? s : "";
}

// The tag of a key: the part before a "___<n>" suffix.
std::string BaseTag(const char *key) {
    const char *suffix = strstr(key, "___");
    return suffix ? std::string(key, static_cast<size_t>(suffix - key)) : std::string(key);
}

// Visits every node below root without recursion; checks key lookups and
// exercises the readers of names, numbers, attributes and paths.
void Walk(qor_obj *root) {
    std::vector<std::pair<qor_obj *, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        FUZZ_CHECK(depth <= QOR_XML_MAX_DEPTH + 1);
        FUZZ_CHECK(qor_obj_validate_obj(node) == 0);
        Obj obj(node);
        (void)obj.GetName();
        (void)qor_obj_get_tag(node);
        (void)qor_obj_get_attribute_count(node);
        char xpath[QOR_OBJ_XPATH_MAX + 1];
        (void)qor_obj_get_xpath(node, xpath);

        qor_obj_iter *it = qor_obj_iter_construct(node);
        if (!it)
            continue;
        const char *key = nullptr;
        qor_obj *child = nullptr;
        uint32_t count = 0;
        while (qor_obj_iter_next(it, &key, &child) == 0) {
            ++count;
            FUZZ_CHECK(key && child);
            // A child is found by the key it was inserted under, with its own name.
            FUZZ_CHECK(obj.GetChild(key) == child);
            FUZZ_CHECK(obj.GetChildValue(key) == qor_obj_get_name(child));
            (void)qor_obj_get_child_int(node, key, -1);
            (void)qor_obj_get_child_double(node, key, 0.0);
            const std::string tag = BaseTag(key);
            // Repeats of a tag are visited by NextByTag in document order; this one among them.
            ObjIter byTag(obj);
            bool seen = false;
            for (qor_obj *c = byTag.NextByTag(tag.c_str()); c; c = byTag.NextByTag(tag.c_str()))
                seen = seen || c == child;
            FUZZ_CHECK(seen || tag.empty());
            (void)qor_obj_count_tags_matching(node, tag.c_str());
            (void)qor_obj_count_name_value(node, key, qor_obj_get_name(child));
            stack.push_back({child, depth + 1});
        }
        qor_obj_iter_destruct(it);
        FUZZ_CHECK(count == qor_obj_get_child_count(node));
    }
}

// The root's values as a request reader takes them: plain tags with a text
// that does not start with a blank (the reader drops leading blanks of a text).
std::vector<std::pair<std::string, std::string>> StableRootValues(qor_obj *root) {
    std::vector<std::pair<std::string, std::string>> out;
    qor_obj_iter *it = qor_obj_iter_construct(root);
    if (!it)
        return out;
    const char *key = nullptr;
    qor_obj *child = nullptr;
    while (qor_obj_iter_next(it, &key, &child) == 0) {
        // Repeats, elements with children, and the keys the writer renames on purpose
        // (a leading digit gets "Number" in front) are not values of this kind.
        if (strstr(key, "___") || qor_obj_get_child_count(child) != 0 || strncmp(key, "Prod", 4) == 0 ||
            (key[0] >= '0' && key[0] <= '9'))
            continue;
        const char *name = OrEmpty(qor_obj_get_name(child));
        if (name[0] != '\0' && IsBlank(name[0]))
            continue;
        out.emplace_back(key, name);
    }
    qor_obj_iter_destruct(it);
    return out;
}

// The document printed, or "" with ok false when the writer refused it.
std::string Print(ObjDB &doc, bool *ok) {
    char *text = nullptr;
    uint32_t size = 0;
    *ok = doc.GetDoc(&text, &size) != nullptr;
    if (!*ok)
        return std::string();
    FUZZ_CHECK(size > 0 && strlen(text) + 1 == size);
    std::string out(text, size - 1);
    doc.FreeDoc(text, size);
    return out;
}

// The raw-byte helpers that take a length: entity decoding and value copying.
void DecodeHelpers(const std::string &bytes) {
    std::vector<char> out(bytes.size() + 1);
    bool overflow = false;
    size_t n = qor_xml_decode(bytes.data(), bytes.size(), out.data(), out.size(), &overflow);
    FUZZ_CHECK(n <= bytes.size() && !overflow && out[n] == '\0');
    char small[16];
    n = qor_xml_decode(bytes.data(), bytes.size(), small, sizeof(small), &overflow);
    FUZZ_CHECK(n < sizeof(small) && small[n] == '\0');
    const char *text = bytes.c_str();
    char value[64];
    const char *end = qor_obj_xml_get_value(text, value, '<', sizeof(value));
    FUZZ_CHECK(end >= text && end <= text + strlen(text) && strlen(value) < sizeof(value));
    char decoded[64];
    (void)qor_obj_xml_decode_entities(text, decoded, sizeof(decoded));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const char *text = bytes.c_str();  // a C string: cut at the first NUL
    DecodeHelpers(bytes);

    qor_allocator *alloc = qor_alloc_construct();
    FUZZ_CHECK(alloc);
    {
        ObjDB doc(alloc, nullptr);
        const bool compatible = ObjDB::IsCompatibleXml(text);
        const bool parsed = doc.SetDoc(text);
        FUZZ_CHECK(!parsed || compatible);
        if (!parsed) {
            FUZZ_CHECK(doc.GetRootObj() == nullptr && doc.GetValue("type") == nullptr);
        } else {
            Obj *root = doc.GetRootObj();
            FUZZ_CHECK(root && root == doc.GetRootObj());
            (void)doc.GetValue("type");
            (void)doc.GetObj("type");
            (void)doc.GetAttribute("type");
            Walk(root->GetNode());
            const auto values = StableRootValues(root->GetNode());

            bool printed = false;
            const std::string first = Print(doc, &printed);
            if (printed) {
                ObjDB again;
                // What the writer prints, the reader reads: it refuses names it could not.
                FUZZ_CHECK(again.SetDoc(first.c_str()));
                for (const auto &kv : values) {
                    if (kv.second != OrEmpty(again.GetValue(kv.first.c_str())))
                        fprintf(stderr, "value of <%s> changed\n", kv.first.c_str());
                    FUZZ_CHECK(kv.second == OrEmpty(again.GetValue(kv.first.c_str())));
                }
                Walk(again.GetRootObj()->GetNode());
                bool printedAgain = false;
                const std::string second = Print(again, &printedAgain);
                FUZZ_CHECK(printedAgain);
                ObjDB third;
                FUZZ_CHECK(third.SetDoc(second.c_str()));
                bool printedThird = false;
                FUZZ_CHECK(Print(third, &printedThird) == second && printedThird);
            }
        }
        doc.Clear();
        FUZZ_CHECK(alloc->allocated == alloc->released);
    }
    qor_alloc_destruct(alloc);
    return 0;
}
