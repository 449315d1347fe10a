// Document handles over the object tree. ObjDB holds one XML document (parsed
// with SetDoc or made with a root tag) and prints it with GetDoc; Obj is a small
// non-owning interface over one node; ObjIter visits a node's children with one
// tag, including the numbered repeats of that tag ("entry", "entry___0", ...).
// Handles of Obj and ObjIter point into a document and must not outlive it. A
// handle belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor_alloc.h"
#include "qor_obj.h"
#include "qor_objdb.h"
#include "qor_xml.h"

class Obj {
public:
    explicit Obj(qor_obj *node) : m_node(node) {}
    ~Obj() = default;

    qor_obj *GetNode() const { return m_node; }
    const char *GetName() const;
    qor_obj *GetChild(const char *tag) const;
    const char *GetChildValue(const char *tag) const;
    qor_obj *AddChild(const char *tag, qor_obj *node);
    void SetChildValue(const char *tag, const char *value);
    int DeleteChild(const char *tag);
    qor_obj *GetOrCreateChild(qor_allocator *allocator, const char *tag);
    static int GetType() { return 48; }

private:
    qor_obj *m_node;
};

class ObjDB {
public:
    ObjDB();
    ObjDB(qor_allocator *allocator, const char *rootTag);
    ~ObjDB();
    ObjDB(const ObjDB &) = delete;
    ObjDB &operator=(const ObjDB &) = delete;

    void Clear();
    Obj *GetRootObj();
    static bool IsCompatibleXml(const char *text);
    [[nodiscard]] bool SetDoc(const char *text);
    // The printed document (size counts the NUL), released with FreeDoc; or null.
    [[nodiscard]] char *GetDoc(char **text, uint32_t *size);
    void FreeDoc(char *text, uint32_t size);
    const char *GetValue(const char *tag) const;
    qor_obj *GetObj(const char *tag) const;
    const char *GetAttribute(const char *key) const;
    const char *GetError() const { return m_err; }
    qor_allocator *GetAllocator() const { return m_allocator; }

private:
    qor_allocator *m_allocator;
    qor_objdb *m_db;
    qor_obj *m_root;
    Obj *m_rootObj;
    bool m_ownAllocator;
    char m_err[QOR_XML_ERR_SIZE];
};

class ObjIter {
public:
    explicit ObjIter(qor_obj *node) { Init(node); }
    explicit ObjIter(const Obj &obj) { Init(obj.GetNode()); }
    ~ObjIter();
    ObjIter(const ObjIter &) = delete;
    ObjIter &operator=(const ObjIter &) = delete;

    void Init(qor_obj *node);
    qor_obj *NextByTag(const char *tag);

private:
    qor_obj_iter *m_iter = nullptr;
};
