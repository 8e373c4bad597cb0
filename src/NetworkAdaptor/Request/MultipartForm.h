// CMultipartForm: the multipart/form-data body every upload class sends, as a component the
// upload request holds (the upload classes keep their own base class and share this by
// composition).
//
// A body is built once: makeBoundary (fixed prefix, the local time to the millisecond and 16
// random hex digits), then the parts in body order. The first part opens with "--" B CRLF, every
// later one with CRLF "--" B CRLF, each followed by kDisposition; the body ends with the closing
// delimiter. Text parts come from the record's field list (addFields) or one by one (addField);
// files are byte ranges of local files in the body source, never loaded into memory.
//
// The form also writes the body's log form: the text segments, never the file bytes, are logged
// as the read callback hands them out (logStream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "NetworkAdaptor/Request/BodySource.h"
#include "core/RecordJson.h"

class CMultipartForm {
public:
    // The fixed start of every boundary.
    static constexpr const char* kBoundaryPrefix = "--VantrelCloudBoundary-_##$$";
    // What opens the headers of every part after its delimiter line.
    static constexpr const char* kDisposition = "Content-Disposition: form-data; name=";

    // A part of the field list whose value is not its member's text: the value sent, or
    // std::nullopt to leave the part out. Named by the part's wire key.
    struct Exception {
        const char* key;
        std::optional<std::string> value;
    };

    explicit CMultipartForm(CBodySource& body) : m_oBody(body) {}

    // A file name as it is written into a part header: '"' becomes %22, CR %0D and LF %0A, so a
    // name can never end the header or start another; every other byte is kept.
    static std::string escapeFileName(const std::string& name);
    // The current local date, "%Y-%m-%d".
    static std::string today();

    // A new boundary for a new body: the parts of an earlier one are forgotten (the body source
    // itself is its owner's to clear).
    void makeBoundary();
    const std::string& boundary() const { return m_strBoundary; }

    // ---- text of the parts, appended to `text` in body order --------------------------------
    // The delimiter line and kDisposition of the next part.
    std::string opener();
    // A text field: opener, the quoted name, a blank line, the value (no terminator).
    void addField(std::string& text, const char* name, const std::string& value);
    // One text field per field of the record, in the order of its field list, following each
    // field's wire options: the key (DN_KEY), omission when empty (DN_OPTIONAL) or not positive
    // (DN_POSITIVE), none for a field that is no part of the body (DN_LOCAL). Numbers are written
    // in decimal, flags as "true" / "false". An exception replaces the value of the part of its
    // key, or leaves the part out.
    template <class Record>
    void addFields(std::string& text, const Record& record, std::initializer_list<Exception> exceptions = {});
    // The closing delimiter of the body.
    std::string closing() const;

    // ---- segments of the body ---------------------------------------------------------------
    // Text given to addHeadText is logged before it is sent (the part headers in front of a
    // file), text given to addLoggedText after it was sent. Empty text adds nothing.
    void addHeadText(std::string text);
    void addLoggedText(std::string text);
    // The whole file (its size now; 0 when it cannot be examined, and then no bytes are sent).
    int64_t addFile(const std::string& path) { return m_oBody.addFile(path); }
    // Exactly `length` bytes from `offset`: a file that no longer holds them fails the attempt.
    int64_t addFile(const std::string& path, int64_t offset, int64_t length) {
        return m_oBody.addFile(path, offset, length);
    }

    // The log lines of the text segments that overlap body bytes [from, to): those given to
    // addHeadText before they are sent (beforeSending), the others after.
    void logStream(const char* function, const std::string& eventId, size_t size, size_t count, int64_t from,
                   int64_t to, bool beforeSending) const;

private:
    // One text segment of the body with its offset, for the log.
    struct LoggedText {
        int64_t start = 0;
        std::string text;
        bool beforeSending = false;
    };

    template <class F>
    static std::string partText(const F& field) {
        if constexpr (std::is_same<F, std::string>::value) {
            return field;
        } else if constexpr (std::is_same<F, bool>::value) {
            return field ? "true" : "false";
        } else {
            static_assert(std::is_integral<F>::value || std::is_enum<F>::value,
                          "a form part is text, a number or a flag");
            return std::to_string(static_cast<long long>(field));
        }
    }

    struct PartWriter {
        CMultipartForm& form;
        std::string& text;
        std::initializer_list<Exception> exceptions;
        template <class F>
        void operator()(const char* name, const F& field, const drivenet::wire::Options& o) {
            namespace w = drivenet::wire;
            if (o.has(w::kLocal)) return;
            const char* key = o.key ? o.key : name;
            for (const Exception& e : exceptions) {
                if (std::strcmp(e.key, key) != 0) continue;
                if (e.value) form.addField(text, key, *e.value);
                return;
            }
            if (o.has(w::kOmitEmpty) && recordjson::wiredetail::isEmptyValue(field)) return;
            if (o.has(w::kPositive) && !recordjson::wiredetail::isPositive(field)) return;
            form.addField(text, key, partText(field));
        }
    };

    CBodySource& m_oBody;
    std::string m_strBoundary;
    std::vector<LoggedText> m_vLogged;
    bool m_bFirstPart = true;
};

template <class Record>
void CMultipartForm::addFields(std::string& text, const Record& record,
                               std::initializer_list<Exception> exceptions) {
    PartWriter writer{*this, text, exceptions};
    record.dnVisit(writer);
}
