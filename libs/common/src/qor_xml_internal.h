// Helpers shared by the XML reader's sources; not part of the library interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor_obj.h"

struct qor_xml_attr {
    char key[32];
    uint32_t offset;  // of the decoded value in the value arena
};

// Grown on demand and wiped on release: it may hold secrets of the document.
struct qor_xml_scratch {
    char *data;
    size_t size;
};

// One open element whose content is being read.
struct qor_xml_frame {
    qor_obj *node;     // node that receives the content's children
    const char *name;  // element name in the input (not NUL-terminated)
    uint16_t name_len;
    bool text;  // a text element (its children go to the enclosing node)
};

// Work area of one parse: the start-tag record, buffers and the element stack.
struct qor_xml_work {
    qor_allocator *allocator;
    char *err;
    // start-tag record
    qor_xml_attr attrs[20];
    int nattrs;
    uint32_t id;
    const char *tag_src;
    size_t tag_len;
    char tag[271];
    char name[1024];
    bool has_name;
    qor_xml_scratch values;
    size_t values_used;
    qor_xml_scratch text;
    char elem_name[271];
    qor_xml_frame *frames;
    int nframes;
    int frames_cap;
    int text_depth;
    int elements;  // start tags read so far
};

// The work area lives on the parser's stack (a block of this size from the heap
// would make the allocator sort its small free blocks on every parse).
void qor_xml_work_init(qor_xml_work *w, qor_allocator *allocator, char *err);
// Releases the buffers and wipes the area (it held the document's name values).
void qor_xml_work_release(qor_xml_work *w);
void qor_xml_add_err(qor_xml_work *w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
[[nodiscard]] bool qor_xml_scratch_reserve(qor_xml_work *w, qor_xml_scratch *s, size_t size, bool keep);
const char *qor_xml_skip_ws(const char *p);
bool qor_xml_starts(const char *p, const char *prefix);
const char *qor_xml_read_comment(qor_xml_work *w, const char *p);
const char *qor_obj_xml_parse_open_tag(qor_xml_work *w, const char *p, int *kind);
const char *qor_obj_xml_parse_keyvalue(qor_xml_work *w, const char *p, bool *got_key);
bool qor_xml_push_frame(qor_xml_work *w, qor_obj *node, bool text);
const char *qor_obj_xml_parse_end_tag(qor_xml_work *w, qor_obj *node, const char *p);
