// The framework's owning, doubly linked list with a cursor, its sorted form and
// its iterator, generic over the element type (an eObject descendant).
//
// The cursor is the insertion point of InsertNode and Add: every insertion
// links the new node in front of the cursor and moves the cursor onto it, so a
// run of Add calls leaves the newest element at the head. Append links at the
// tail, AddSorted by an unsigned key. Nodes are allocated through the class
// allocator in mode 1 when the list's allocMode is 1, in mode 0 otherwise; a
// failed allocation sets eDestinationMallocError and leaves the list as it was.
//
// The named lists of the framework (ErrorsList, PagesList, PageObjectsList)
// derive from these templates next to their element classes.
#pragma once

#include <cstdint>

#include "framework/eObject.h"

namespace pdfimgx {

template <typename T>
class eListNode : public eObject {
  public:
    eListNode() noexcept = default;
    // Destroys the element through its virtual destructor when the node owns it.
    ~eListNode() override {
        if (payload != nullptr && ownsPayload) {
            delete payload;
        }
        payload = nullptr;
    }

    eListNode(const eListNode&) = delete;
    eListNode& operator=(const eListNode&) = delete;

    uint32_t key = 0;           // sort key; set only by AddSorted
    T* payload = nullptr;       // the element; owned while ownsPayload is true
    eListNode* prev = nullptr;  // not owned: the list links its nodes
    eListNode* next = nullptr;  // not owned
    bool ownsPayload = true;
};

template <typename T>
class eList : public eObject {
  public:
    using Node = eListNode<T>;

    eList() noexcept = default;
    ~eList() override { Clear(); }

    eList(const eList&) = delete;
    eList& operator=(const eList&) = delete;

    // Links an unlinked node in front of the cursor (or as the only node) and
    // moves the cursor onto it. A cursor the caller cleared in a non-empty list
    // counts as the head.
    virtual void InsertNode(Node* node) {
        if (node == nullptr) {
            return;
        }
        if (head == nullptr) {
            node->prev = nullptr;
            node->next = nullptr;
            head = node;
            tail = node;
        } else {
            Node* before = cursor != nullptr ? cursor : head;
            node->prev = before->prev;
            node->next = before;
            if (before->prev != nullptr) {
                before->prev->next = node;
            } else {
                head = node;
            }
            before->prev = node;
        }
        cursor = node;
        ++count;
    }

    // Wraps the element in a new owning node and links it as InsertNode does.
    // Null when the node cannot be allocated; the element is then not adopted.
    virtual Node* Add(T* element) {
        Node* node = NewNode(element);
        if (node != nullptr) {
            InsertNode(node);
        }
        return node;
    }

    // Links the element after the tail in a new owning node; the cursor moves
    // to it. Null when the node cannot be allocated (the element is not adopted).
    Node* Append(T* element) noexcept {
        Node* node = NewNode(element);
        if (node == nullptr) {
            return nullptr;
        }
        LinkAtTail(node);
        return node;
    }

    // The first node holding this very element, or null. The cursor stays.
    Node* Find(const T* element) const noexcept {
        for (Node* node = head; node != nullptr; node = node->next) {
            if (node->payload == element) {
                return node;
            }
        }
        return nullptr;
    }

    // Unlinks the cursor node without destroying it; the caller decides what
    // becomes of the node and its element. The cursor moves to the node before,
    // else the one after, else null.
    void RemoveCurrent() noexcept {
        Node* removed = cursor;
        if (removed == nullptr) {
            return;
        }
        if (removed->prev != nullptr) {
            removed->prev->next = removed->next;
        }
        if (removed->next != nullptr) {
            removed->next->prev = removed->prev;
        }
        cursor = removed->prev != nullptr ? removed->prev : removed->next;
        if (removed == head) {
            head = cursor;
        }
        if (removed == tail) {
            tail = cursor;
        }
        if (cursor == nullptr) {
            head = nullptr;
            tail = nullptr;
        }
        removed->prev = nullptr;
        removed->next = nullptr;
        --count;
    }

    // Destroys every node from head to tail, each with the element it owns.
    void Clear() noexcept {
        Node* node = head;
        head = nullptr;
        tail = nullptr;
        cursor = nullptr;
        count = 0;
        while (node != nullptr) {
            Node* following = node->next;
            delete node;
            node = following;
        }
    }

    int32_t count = 0;
    Node* head = nullptr;    // owned, with every node after it
    Node* tail = nullptr;    // not owned: the last node of the chain from head
    Node* cursor = nullptr;  // not owned: one of the list's nodes, or null when empty

  protected:
    // A node for the element by the allocMode rule; null (and the allocation
    // flag set) when memory ran out.
    Node* NewNode(T* element) noexcept {
        Node* node = new (allocMode == 1 ? 1 : 0) Node();
        if (node == nullptr) {
            eDestinationMallocError = 1;
            return nullptr;
        }
        node->payload = element;
        return node;
    }

    void LinkAtTail(Node* node) noexcept {
        node->prev = tail;
        node->next = nullptr;
        if (tail != nullptr) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
        cursor = node;
        ++count;
    }
};

// A list kept in ascending order of unsigned keys by AddSorted.
template <typename T>
class eSortedList : public eList<T> {
  public:
    using Node = eListNode<T>;

    // Links the element in front of the first node whose key is not less than
    // `key`, so that among equal keys the newest comes first; the cursor keeps
    // its place. With no such node the element goes to the tail and the cursor
    // moves to it. Returns the new node, or null when it cannot be allocated:
    // the element is then not adopted and stays the caller's to dispose of.
    //
    // The place is found from the tail, so that elements added in ascending
    // order of their keys, as pages usually are, cost one comparison each.
    virtual Node* AddSorted(uint32_t key, T* element) {
        Node* node = this->NewNode(element);
        if (node == nullptr) {
            return nullptr;
        }
        node->key = key;
        if (this->tail == nullptr || this->tail->key < key) {
            this->LinkAtTail(node);
            return node;
        }
        // The first node not less than `key`: every node after it is not less
        // either, so it is the earliest of the run of such nodes at the tail.
        Node* at = this->tail;
        while (at->prev != nullptr && !(at->prev->key < key)) {
            at = at->prev;
        }
        node->prev = at->prev;
        node->next = at;
        if (at->prev != nullptr) {
            at->prev->next = node;
        } else {
            this->head = node;
        }
        at->prev = node;
        ++this->count;
        return node;
    }
};

// Walks a list from head to tail. A new iterator stands on the head.
template <typename T>
class eListIterator : public eObject {
  public:
    explicit eListIterator(const eList<T>* walked) noexcept
        : list(walked), current(walked != nullptr ? walked->head : nullptr) {}

    void First() noexcept { current = list != nullptr ? list->head : nullptr; }
    void Next() noexcept {
        if (current != nullptr) {
            current = current->next;
        }
    }
    bool AtEnd() const noexcept { return current == nullptr; }
    // The element under the iterator; null past the end.
    T* Element() const noexcept { return current != nullptr ? current->payload : nullptr; }

    const eList<T>* list;   // not owned
    eListNode<T>* current;  // not owned: a node of `list`, or null past the end
};

// Calls visit(element) for each element from head to tail until one answers
// with a nonzero code, which is returned; 0 when none did. Nodes without an
// element are passed over.
template <typename T, typename Visit>
int32_t VisitUntilFailure(const eList<T>* list, Visit visit) {
    for (eListIterator<T> it(list); !it.AtEnd(); it.Next()) {
        if (T* element = it.Element()) {
            if (const int32_t result = visit(element)) {
                return result;
            }
        }
    }
    return 0;
}

}  // namespace pdfimgx
