// XML reader and writer over the object tree. The reader accepts the small XML
// subset the system exchanges (declaration, DOCTYPE, one root, attributes in
// double quotes, text, empty elements, the five predefined entities, comments)
// and turns it into an object database; every element that holds text becomes a
// child node named by that text. It is iterative and bounded: nesting beyond
// QOR_XML_MAX_DEPTH elements (or QOR_XML_MAX_TEXT_DEPTH text levels) fails the
// parse; so does a text of more than QOR_XML_MAX_ELEMENTS start tags (the root,
// text and empty elements counted); text content is cut at QOR_XML_TEXT_MAX
// characters. Reading and printing take time linear in the text's size, however
// many siblings share a name. The writer prints a node and its subtree,
// tab-indented, one element per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "qor_alloc.h"
#include "qor_obj.h"
#include "qor_objdb.h"

constexpr size_t QOR_XML_ERR_SIZE = 1024;     // room of the caller's error text
constexpr size_t QOR_XML_TEXT_MAX = 262143;   // characters of one text content
constexpr size_t QOR_XML_VALUE_MAX = 1023;    // characters of an attribute value
constexpr size_t QOR_XML_KEY_MAX = 31;        // characters of an attribute key
constexpr size_t QOR_XML_TAG_MAX = 270;       // characters of a tag name in a start tag
constexpr int QOR_XML_MAX_ATTRS = 20;         // attributes besides name and id
constexpr size_t QOR_XML_DECL_MAX = 125;      // declaration/DOCTYPE characters before '>'
constexpr int QOR_XML_MAX_DEPTH = 256;        // open elements at once
constexpr int QOR_XML_MAX_TEXT_DEPTH = 19;    // text elements open at once
constexpr int QOR_XML_MAX_ELEMENTS = 262144;  // start tags of one text

// Reader. The error text holds QOR_XML_ERR_SIZE bytes and is empty on entry.
[[nodiscard]] qor_objdb *qor_obj_xml_from_buf_base(qor_allocator *allocator, const char *text,
                                                   uint32_t buckets, const char *const *enum_tags,
                                                   int enum_count, char *err, int flag);
[[nodiscard]] qor_objdb *qor_obj_xml_from_buf(qor_allocator *allocator, const char *text, uint32_t buckets,
                                              const char *const *enum_tags, int enum_count, char *err);
[[nodiscard]] qor_objdb *qor_obj_xml_from_buf_flagged(qor_allocator *allocator, const char *text,
                                                      uint32_t buckets, const char *const *enum_tags,
                                                      int enum_count, char *err);
[[nodiscard]] qor_objdb *qor_obj_xml_from_file(qor_allocator *allocator, const char *path, uint32_t buckets,
                                               const char *const *enum_tags, int enum_count);
// Copies up to the terminator (or the end), decoding entities, at most out_size - 1
// characters; returns the position of the terminator or of the end.
const char *qor_obj_xml_get_value(const char *text, char *out, char terminator, size_t out_size);
// Decodes the five predefined entities of n bytes into out (cap bytes with NUL);
// returns the decoded length and sets *overflow when bytes were dropped.
size_t qor_xml_decode(const char *src, size_t n, char *out, size_t cap, bool *overflow);
// Child-table size for nodes of a tag (up to 20 rows): 0, or -1 when full.
int qor_obj_xml_add_tag_hint(const char *tag, int buckets);
int qor_obj_xml_tag_hint(const char *tag);

// Writer. Modes: measuring (no file, no text: *size grows by the printed length),
// into a text (*text advances, *size is the room left), or to an open file.
[[nodiscard]] int qor_obj_xml_do_print_xml(const qor_obj *node, FILE *file, char **text, size_t *size);
[[nodiscard]] int qor_obj_xml_sprint(qor_allocator *allocator, const qor_obj *node, char **out,
                                     size_t *out_size);
[[nodiscard]] int qor_obj_xml_fprint_xml(const qor_obj *node, const char *path);
void qor_obj_xml_print(const qor_obj *node);
