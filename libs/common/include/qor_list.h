// Intrusive doubly linked list of CQorNode items, plain and locked. Items
// derive from CQorNode and carry the links, so linking allocates nothing. The
// locked form runs each plain operation under the list's recursive lock; the
// nodes themselves are not locked. A node belongs to at most one list.
#pragma once

#include <cstdint>

#include "qor_thread.h"

class CQorNode {
public:
    CQorNode() = default;
    virtual ~CQorNode() {}
    CQorNode(const CQorNode &) = delete;
    CQorNode &operator=(const CQorNode &) = delete;

    void Reset() { m_pNext = m_pPrev = nullptr; }
    // Links node right after / before this one, keeping the neighbours consistent.
    void LinkAfter(CQorNode *node);
    void LinkBefore(CQorNode *node);

    CQorNode *m_pNext = nullptr;
    CQorNode *m_pPrev = nullptr;
};

struct qor_node_list {
    CQorNode *last;
    CQorNode *first;
    uint32_t count;
    qor_mutex_t lock;  // made only by qor_node_list_construct_locked
};

void qor_node_list_init(qor_node_list *list);
void qor_node_list_delete_all(qor_node_list *list);
void qor_node_list_push_back(qor_node_list *list, CQorNode *node);
void qor_node_list_push_front(qor_node_list *list, CQorNode *node);
void qor_node_list_insert_after(qor_node_list *list, CQorNode *node, CQorNode *position);
void qor_node_list_insert_before(qor_node_list *list, CQorNode *node, CQorNode *position);
CQorNode *qor_node_list_pop_back(qor_node_list *list);
CQorNode *qor_node_list_pop_front(qor_node_list *list);
// False, with nothing changed, for a node that is plainly not in this list.
bool qor_node_list_remove(qor_node_list *list, CQorNode *node);

void qor_node_list_construct_locked(qor_node_list *list);
void qor_node_list_destroy_locked(qor_node_list *list);
void qor_node_list_init_locked(qor_node_list *list);
void qor_node_list_delete_all_locked(qor_node_list *list);
void qor_node_list_push_back_locked(qor_node_list *list, CQorNode *node);
void qor_node_list_push_front_locked(qor_node_list *list, CQorNode *node);
void qor_node_list_insert_after_locked(qor_node_list *list, CQorNode *node, CQorNode *position);
void qor_node_list_insert_before_locked(qor_node_list *list, CQorNode *node, CQorNode *position);
CQorNode *qor_node_list_pop_back_locked(qor_node_list *list);
CQorNode *qor_node_list_pop_front_locked(qor_node_list *list);
bool qor_node_list_remove_locked(qor_node_list *list, CQorNode *node);
