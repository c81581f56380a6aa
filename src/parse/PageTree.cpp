// The page tree read by the engine itself rather than by qpdf, which refuses
// the whole file when a node names itself or a page twice: /Kids followed in
// order, depth first, each node and page taken once, the resources a page
// inherits carried down from the nodes above it. A tree that gives no page at
// all while page objects exist gives way to those objects, in object order.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "parse/DocumentImpl.h"

namespace pdfimgx::parse {
namespace {

// A node of the tree being walked: its kids, the next to visit, and the
// resources its pages inherit.
struct OpenNode {
    QPDFObjectHandle kids;
    int next = 0;
    QPDFObjectHandle resources;
};

bool IsTreeNode(QPDFObjectHandle node) {
    return node.isDictionary() && node.getKey("/Kids").isArray() &&
           !node.getKey("/Type").isNameAndEquals("/Page");
}

// Nodes above a page found outside the tree, followed through /Parent for
// its resources.
constexpr int kMaxParents = 64;

QPDFObjectHandle OwnResources(QPDFObjectHandle node, QPDFObjectHandle inherited) {
    QPDFObjectHandle own = node.getKey("/Resources");
    return own.isNull() ? inherited : own;
}

QPDFObjectHandle ResourcesThroughParents(QPDFObjectHandle page) {
    QPDFObjectHandle node = page;
    for (int up = 0; up < kMaxParents && node.isDictionary(); ++up) {
        QPDFObjectHandle own = node.getKey("/Resources");
        if (!own.isNull()) {
            return own;
        }
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

std::string NameOf(QPDFObjectHandle object) {
    return object.isIndirect() ? "object " + std::to_string(object.getObjectID())
                               : "a direct object";
}

}  // namespace

void ReadPageTree(Document::Impl& impl) {
    QPDFObjectHandle root = impl.qpdf.getRoot().getKey("/Pages");
    impl.pages.clear();
    impl.pageResources.clear();
    std::set<QPDFObjGen> seen;
    bool kidsLost = false;
    if (IsTreeNode(root)) {
        if (root.isIndirect()) {
            seen.insert(root.getObjGen());
        }
        std::vector<OpenNode> open;
        open.push_back({root.getKey("/Kids"), 0, OwnResources(root, QPDFObjectHandle::newNull())});
        while (!open.empty()) {
            OpenNode& node = open.back();
            if (node.next >= node.kids.getArrayNItems()) {
                open.pop_back();
                continue;
            }
            QPDFObjectHandle kid = node.kids.getArrayItem(node.next++);
            if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second) {
                impl.warnings.Add("page tree: " + NameOf(kid) +
                                  " is named more than once: taken once");
                continue;
            }
            if (IsTreeNode(kid)) {
                QPDFObjectHandle resources = OwnResources(kid, node.resources);
                open.push_back({kid.getKey("/Kids"), 0, resources});
            } else if (kid.isDictionary() && !kid.getKey("/Type").isNameAndEquals("/Pages")) {
                impl.pages.push_back(kid);
                impl.pageResources.push_back(OwnResources(kid, node.resources));
            } else {
                kidsLost = true;
                impl.warnings.Add("page tree: " + NameOf(kid) + " is not a page: skipped");
            }
        }
    }
    if (!impl.pages.empty() || (IsTreeNode(root) && !kidsLost)) {
        return;
    }
    // No page from the tree: the page objects, wherever they are.
    for (QPDFObjectHandle object : impl.qpdf.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
            impl.pages.push_back(object);
            impl.pageResources.push_back(ResourcesThroughParents(object));
        }
    }
    if (!impl.pages.empty()) {
        const size_t n = impl.pages.size();
        impl.warnings.Add("page tree: cannot be read; " + std::to_string(n) +
                          (n == 1 ? " page object" : " page objects") + " taken in object order");
    }
}

}  // namespace pdfimgx::parse
