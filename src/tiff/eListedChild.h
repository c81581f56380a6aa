// How the TIFF document and page take in the page or object they create for
// a descriptor: the new element is kept only once its parent's list holds
// it, and the descriptor, owned from the call on, is neither lost nor
// destroyed twice.
#pragma once

#include "framework/eObject.h"

namespace pdfimgx {

// `child` is the new element built on `descriptor`, or null when it could not
// be created. Returns the child when `list(child)` linked it into its
// parent's list. Otherwise destroys the child with the descriptor it adopted
// (or the descriptor alone when there is no child), sets the allocation flag
// and returns null.
template <typename Child, typename Descriptor, typename List>
Child* ListedChild(Child* child, Descriptor* descriptor, List list) {
    if (child == nullptr) {
        delete descriptor;
    } else if (!list(child)) {
        delete child;
        child = nullptr;
    }
    if (child == nullptr) {
        eDestinationMallocError = 1;
    }
    return child;
}

}  // namespace pdfimgx
