// Recording document, page and page object for tests of the framework and of
// the layers built on it. They derive from the framework's bases, note every
// slot they receive in a shared CallScript, and fail any slot with a code the
// test chose. The page and object are created by StartPage and StartObject as a
// format would create its own, so a whole call sequence runs through them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/eDocument.h"
#include "framework/ePage.h"
#include "framework/ePageObject.h"

namespace pdfimgx::test {

// What the recording elements were asked to do, and what they are to fail.
class CallScript {
  public:
    // Logs `operation` ("Document.Start", "Page.Flush", "Object.WriteData", ...)
    // and returns the code it is to fail with, 0 when none was set.
    int32_t Note(const std::string& operation);
    // From now on `operation` returns `code` without doing anything else.
    void FailWith(const std::string& operation, int32_t code);

    const std::vector<std::string>& Calls() const { return calls_; }
    int Count(const std::string& operation) const;
    void ClearCalls() { calls_.clear(); }

  private:
    std::vector<std::string> calls_;
    std::map<std::string, int32_t> failures_;
};

// Bytes the recording elements write at their header and footer, so that the
// output file shows what was written.
inline constexpr char kStubDocumentHeader[] = "DOC<";
inline constexpr char kStubDocumentFooter[] = ">DOC";
inline constexpr char kStubObjectFooter[] = "|OBJ";

// The slots every element has, noted under "<name>.<slot>" and then run as
// the base class runs them (or failed with the scripted code).
template <typename Base>
class Recorded : public Base {
  public:
    template <typename... Args>
    Recorded(const char* elementName, CallScript* callScript, Args... args) noexcept
        : Base(args...), script(callScript), name(elementName) {}

    int32_t WriteHeader() override {
        return Run("WriteHeader", [this] { return Base::WriteHeader(); });
    }
    int32_t WriteFooter() override {
        return Run("WriteFooter", [this] { return Base::WriteFooter(); });
    }
    int32_t Flush() override {
        return Run("Flush", [this] { return Base::Flush(); });
    }
    int32_t Start() override {
        return Run("Start", [this] { return Base::Start(); });
    }
    int32_t Close() override {
        return Run("Close", [this] { return Base::Close(); });
    }
    int32_t RollBack() override {
        return Run("RollBack", [this] { return Base::RollBack(); });
    }
    int32_t Abort() override {
        return Run("Abort", [this] { return Base::Abort(); });
    }

    CallScript* script;  // not owned
    const char* name;    // "Document", "Page" or "Object"

  protected:
    template <typename Call>
    int32_t Run(const char* slot, Call call) {
        if (const int32_t code = script->Note(std::string(name) + "." + slot)) {
            return code;
        }
        return call();
    }
};

class RecordingDocument : public Recorded<eDocument> {
  public:
    RecordingDocument(eDestination* owner, CallScript* script) noexcept;

    int32_t WriteHeader() override;  // the shared header, then kStubDocumentHeader
    int32_t WriteFooter() override;  // the shared footer, then kStubDocumentFooter
    // Creates a RecordingPage, lists it by pageNumber and starts it; code 1
    // (reported) when the page or its node cannot be allocated.
    int32_t StartPage(ePageInfo* pageInfo) override;
    int32_t EndPage() override;
    int32_t StartObject(eObjectInfo* objectInfo) override;
    int32_t EndObject() override;
    int32_t FlushPages() override;
};

class RecordingPage : public Recorded<ePage> {
  public:
    RecordingPage(eDocument* owner, ePageInfo* descriptor, CallScript* script) noexcept;

    // Creates a RecordingObject, appends it and starts it; code 1 (reported)
    // when the object or its node cannot be allocated.
    int32_t StartObject(eObjectInfo* objectInfo) override;
    int32_t FlushObject() override;
};

class RecordingObject : public Recorded<ePageObject> {
  public:
    RecordingObject(ePage* owner, eObjectInfo* descriptor, CallScript* script) noexcept;

    int32_t WriteFooter() override;  // the shared footer, then kStubObjectFooter
    int32_t WriteData(const uint8_t* buffer, int32_t length) override;
};

}  // namespace pdfimgx::test
