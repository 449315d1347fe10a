/*
 * Keeps a doubly linked list whose links sit in the nodes themselves, while the list structure
 * holds both ends and the count. The plain functions do all the linking and take no lock; each
 * _locked operation from init to remove runs its plain twin while holding the list's mutex. That
 * mutex must be constructed before the first such call. Removing or popping only unlinks a node,
 * whereas deleting all frees the nodes.
 */
#include "qor_list.h"

// Leaves the list's ends and count to the caller. With A and C linked, A.LinkAfter(B) copies C
// into B first, since A's own next link is overwritten last.
void CQorNode::LinkAfter(CQorNode *node) {
    node->m_pPrev = this;
    node->m_pNext = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = node;
    m_pNext = node;
}

void CQorNode::LinkBefore(CQorNode *node) {
    node->m_pNext = this;
    node->m_pPrev = m_pPrev;
    if (m_pPrev)
        m_pPrev->m_pNext = node;
    m_pPrev = node;
}

void qor_node_list_init(qor_node_list *list) {
    list->last = nullptr;
    list->first = nullptr;
    list->count = 0;
}

void qor_node_list_delete_all(qor_node_list *list) {
    CQorNode *node = list->last;
    while (node) {
        // Read before the delete, because the link is stored in the node being freed.
        CQorNode *prev = node->m_pPrev;
        delete node;
        node = prev;
    }
    qor_node_list_init(list);
}

void qor_node_list_push_back(qor_node_list *list, CQorNode *node) {
    // In an empty list no Link call writes the node's links, so this reset alone prepares them.
    node->Reset();
    if (list->last)
        list->last->LinkAfter(node);
    else
        list->first = node;
    list->last = node;
    ++list->count;
}

void qor_node_list_push_front(qor_node_list *list, CQorNode *node) {
    node->Reset();
    if (list->first)
        list->first->LinkBefore(node);
    else
        list->last = node;
    list->first = node;
    ++list->count;
}

// A null position means append here, but prepend in the insert-before twin.
void qor_node_list_insert_after(qor_node_list *list, CQorNode *node, CQorNode *position) {
    if (!position) {
        qor_node_list_push_back(list, node);
        return;
    }
    position->LinkAfter(node);
    if (list->last == position)
        list->last = node;
    ++list->count;
}

void qor_node_list_insert_before(qor_node_list *list, CQorNode *node, CQorNode *position) {
    if (!position) {
        qor_node_list_push_front(list, node);
        return;
    }
    position->LinkBefore(node);
    if (list->first == position)
        list->first = node;
    ++list->count;
}

// The caller must pass a node of this list, as one with both links set passes the check
// unexamined. Removing a sole node sets both ends to null.
bool qor_node_list_remove(qor_node_list *list, CQorNode *node) {
    // An end node of some list has no link on that side: it must be our end.
    if (!node || (!node->m_pPrev && list->first != node) || (!node->m_pNext && list->last != node))
        return false;
    if (node->m_pPrev)
        node->m_pPrev->m_pNext = node->m_pNext;
    else
        list->first = node->m_pNext;
    if (node->m_pNext)
        node->m_pNext->m_pPrev = node->m_pPrev;
    else
        list->last = node->m_pPrev;
    node->Reset();
    --list->count;
    return true;
}

CQorNode *qor_node_list_pop_back(qor_node_list *list) {
    CQorNode *node = list->last;
    if (node)
        (void)qor_node_list_remove(list, node);
    return node;
}

CQorNode *qor_node_list_pop_front(qor_node_list *list) {
    CQorNode *node = list->first;
    if (node)
        (void)qor_node_list_remove(list, node);
    return node;
}

void qor_node_list_construct_locked(qor_node_list *list) {
    qor_node_list_init(list);
    qor_mutex_init(&list->lock);
}

// No other thread may still use the list: the nodes are deleted after the mutex is gone.
void qor_node_list_destroy_locked(qor_node_list *list) {
    qor_mutex_destroy(&list->lock);
    qor_node_list_delete_all(list);
}

namespace {
// Runs one plain operation under the list's lock.
template <typename F>
auto locked(qor_node_list *list, F f) {
    qor_mutex_lock(&list->lock);
    // The result is stored so that the unlock can follow, which is why void operations return a
    // dummy 0.
    auto result = f();
    qor_mutex_unlock(&list->lock);
    return result;
}
}  // namespace

void qor_node_list_init_locked(qor_node_list *list) {
    locked(list, [&] {
        qor_node_list_init(list);
        return 0;
    });
}
void qor_node_list_delete_all_locked(qor_node_list *list) {
    locked(list, [&] {
        qor_node_list_delete_all(list);
        return 0;
    });
}
void qor_node_list_push_back_locked(qor_node_list *list, CQorNode *node) {
    locked(list, [&] {
        qor_node_list_push_back(list, node);
        return 0;
    });
}
void qor_node_list_push_front_locked(qor_node_list *list, CQorNode *node) {
    locked(list, [&] {
        qor_node_list_push_front(list, node);
        return 0;
    });
}
// The position must still be in the list once the lock is taken.
void qor_node_list_insert_after_locked(qor_node_list *list, CQorNode *node, CQorNode *position) {
    locked(list, [&] {
        qor_node_list_insert_after(list, node, position);
        return 0;
    });
}
void qor_node_list_insert_before_locked(qor_node_list *list, CQorNode *node, CQorNode *position) {
    locked(list, [&] {
        qor_node_list_insert_before(list, node, position);
        return 0;
    });
}
// Reading the end and unlinking it share one lock hold, so two threads can't pop the same node.
CQorNode *qor_node_list_pop_back_locked(qor_node_list *list) {
    return locked(list, [&] { return qor_node_list_pop_back(list); });
}
CQorNode *qor_node_list_pop_front_locked(qor_node_list *list) {
    return locked(list, [&] { return qor_node_list_pop_front(list); });
}
bool qor_node_list_remove_locked(qor_node_list *list, CQorNode *node) {
    return locked(list, [&] { return qor_node_list_remove(list, node); });
}
