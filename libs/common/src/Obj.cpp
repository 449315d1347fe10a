/*
 * Wraps one node of the object tree and an iterator over its children, passing the work to the
 * qor_obj functions. Obj adds two compound steps, replacing a child's value and fetching a child
 * that is created when absent, while ObjIter owns its iterator and frees it on re-initialisation
 * and destruction.
 */
#include "ObjDB.h"

#include "qor_debug.h"

const char *Obj::GetName() const {
    return qor_obj_get_name(m_node);
}

qor_obj *Obj::GetChild(const char *tag) const {
    return qor_obj_get_child(m_node, tag);
}

const char *Obj::GetChildValue(const char *tag) const {
    return qor_obj_get_child_value(m_node, tag, nullptr);
}

qor_obj *Obj::AddChild(const char *tag, qor_obj *node) {
    return qor_obj_insert_back(m_node, tag, node);
}

// The old child is deleted before the new value is added, so the tag does not end up with both.
// Neither result is reported to the caller.
void Obj::SetChildValue(const char *tag, const char *value) {
    if (!m_node || !tag)
        return;
    (void)qor_obj_delete_child(m_node, tag);
    (void)qor_obj_add_attribute(m_node, tag, value);
}

int Obj::DeleteChild(const char *tag) {
    (void)qor_obj_delete_child(m_node, tag);
    return 0;
}

qor_obj *Obj::GetOrCreateChild(qor_allocator *allocator, const char *tag) {
    if (!m_node || !tag)
        return nullptr;
    if (qor_obj *child = qor_obj_get_child(m_node, tag))
        return child;
    // Without an allocator from the caller, the new child uses that of the parent node.
    qor_obj *child = qor_obj_construct(allocator ? allocator : qor_obj_get_alloc(m_node), m_node, nullptr,
                                       QOR_OBJ_NO_ID, nullptr);
    if (!child)
        return nullptr;
    if (!qor_obj_insert_back(m_node, tag, child)) {
        // The child was not linked into the tree, so it has to be destroyed here.
        qor_obj_destruct(child);
        return nullptr;
    }
    return child;
}

void ObjIter::Init(qor_obj *node) {
    qor_obj_iter_destruct(m_iter);
    m_iter = node ? qor_obj_iter_construct(node) : nullptr;
    if (!m_iter)
        QOR_ERROR("Failed to construct obj iterator\n");
}

ObjIter::~ObjIter() {
    qor_obj_iter_destruct(m_iter);
}

// Null stands for the end of the matches as well as for an iterator that was not constructed.
qor_obj *ObjIter::NextByTag(const char *tag) {
    qor_obj *child = nullptr;
    if (!m_iter || qor_obj_iter_next_by_tag(m_iter, tag, &child) != 0)
        return nullptr;
    return child;
}
