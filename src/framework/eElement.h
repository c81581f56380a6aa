// Abstract base of the three kinds of document element: document, page and
// page object. It holds the element's status, the output file it writes to
// and an identity record, and declares the thirteen operations every element
// has, in this slot order; derived classes continue the same order.
#pragma once

#include <cstdint>

#include "framework/eErrors.h"
#include "framework/eObject.h"

namespace pdfimgx {

class eFile;
class eInfo;

// Life-cycle status of an element.
enum eElementStatus : int32_t {
    kStatusIdle = 0,     // constructed or cleaned up
    kStatusStarted = 1,  // started; header not yet written
    kStatusHeaderWritten = 2,
    kStatusDataWritten = 3,
    kStatusFooterWritten = 4,
    kStatusMarked5 = 5,  // set only by MarkStatus5
    kStatusMarked6 = 6,  // set only by MarkStatus6
    kStatusFlushed = 7,
    kStatusClosed = 8,  // Close wrote the footer
    kStatusFailed = 9,
};

class eElement : public eObject {
  public:
    // A new identity record; when it cannot be allocated the allocation flag
    // is set and the status is kStatusFailed.
    eElement() noexcept;
    ~eElement() override;  // destroys the identity record

    eElement(const eElement&) = delete;
    eElement& operator=(const eElement&) = delete;

    // The shared implementations below serve documents, pages and objects
    // unless a class overrides them; a format's header and footer call them
    // first and then write their bytes. All return 0 or an error code.
    virtual int32_t WriteHeader();  // kStatusHeaderWritten
    virtual int32_t WriteFooter();  // kStatusFooterWritten
    virtual int32_t Flush() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t MarkStatus5();  // kStatusMarked5; no further meaning
    virtual int32_t WriteData(const uint8_t* buffer, int32_t length);  // kStatusDataWritten
    virtual int32_t MarkStatus6();  // kStatusMarked6; no further meaning
    virtual int32_t Close();        // WriteFooter, then kStatusClosed; WriteFooter's result
    virtual int32_t RollBack() = 0;
    virtual int32_t Abort() = 0;
    // Replaces the identity record by a new one (a new serial); on failure the
    // allocation flag is set and the status is kStatusFailed.
    virtual void CleanUp();
    virtual int32_t Measure();  // 0

    eFile* file = nullptr;  // the output file: owned by a document, borrowed by pages and objects
    int32_t status = kStatusIdle;
    eInfo* info = nullptr;  // owned identity record (a plain eInfo)

  protected:
    // Replaces `info` by a new record; false when it cannot be allocated (the
    // allocation flag is then set and status is kStatusFailed).
    bool RenewInfo() noexcept;

    int32_t SetStatus(int32_t value) noexcept {
        status = value;
        return kOk;
    }

    // The flush of an element that holds others (a document, a page), by
    // status. At 1 the header was never written: `reportFailure(kFlushStatus)` and
    // status 9. At 2 the children are flushed and, when that succeeded, Close
    // writes the footer; a failure of the children is reported again only when
    // `reportChildFailure` is set. Any status from 0 to 8 ends at 7, and 9 stays.
    template <typename FlushChildren, typename ReportFailure>
    int32_t FlushContainer(FlushChildren flushChildren, ReportFailure reportFailure,
                           bool reportChildFailure) {
        switch (status) {
            case kStatusStarted:
                status = kStatusFailed;
                reportFailure(kFlushStatus);
                return kFlushStatus;
            case kStatusHeaderWritten: {
                int32_t result = flushChildren();
                if (result == kOk) {
                    result = Close();
                } else if (reportChildFailure) {
                    reportFailure(result);
                }
                status = kStatusFlushed;
                return result;
            }
            default:
                return SetStatus(status >= kStatusIdle && status < kStatusFailed ? kStatusFlushed
                                                                                 : kStatusFailed);
        }
    }
};

}  // namespace pdfimgx
