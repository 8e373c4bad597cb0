/// @file
/// Records: the common base every exported record derives from, and the field list
/// that gives each record its JSON view.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "drivenet/export.h"

namespace drivenet {

/// Gives a record its copy(): a heap copy of the record, returned untyped; the caller
/// deletes it as its real type. The base is empty, so a record keeps its plain layout.
template <class T>
struct NetRecord {
    /// A new T copied from this record; the caller owns it and deletes it as a T.
    void* copy() const { return new T(static_cast<const T&>(*this)); }
};

}  // namespace drivenet

/// @cond INTERNAL
// DN_FOR_EACH(M, a, b, c) expands to M(a) M(b) M(c); up to 80 arguments.

#define DN_EXPAND(x) x
#define DN_FE_1(M, x) M(x)
#define DN_FE_2(M, x, ...) M(x) DN_EXPAND(DN_FE_1(M, __VA_ARGS__))
#define DN_FE_3(M, x, ...) M(x) DN_EXPAND(DN_FE_2(M, __VA_ARGS__))
#define DN_FE_4(M, x, ...) M(x) DN_EXPAND(DN_FE_3(M, __VA_ARGS__))
#define DN_FE_5(M, x, ...) M(x) DN_EXPAND(DN_FE_4(M, __VA_ARGS__))
#define DN_FE_6(M, x, ...) M(x) DN_EXPAND(DN_FE_5(M, __VA_ARGS__))
#define DN_FE_7(M, x, ...) M(x) DN_EXPAND(DN_FE_6(M, __VA_ARGS__))
#define DN_FE_8(M, x, ...) M(x) DN_EXPAND(DN_FE_7(M, __VA_ARGS__))
#define DN_FE_9(M, x, ...) M(x) DN_EXPAND(DN_FE_8(M, __VA_ARGS__))
#define DN_FE_10(M, x, ...) M(x) DN_EXPAND(DN_FE_9(M, __VA_ARGS__))
#define DN_FE_11(M, x, ...) M(x) DN_EXPAND(DN_FE_10(M, __VA_ARGS__))
#define DN_FE_12(M, x, ...) M(x) DN_EXPAND(DN_FE_11(M, __VA_ARGS__))
#define DN_FE_13(M, x, ...) M(x) DN_EXPAND(DN_FE_12(M, __VA_ARGS__))
#define DN_FE_14(M, x, ...) M(x) DN_EXPAND(DN_FE_13(M, __VA_ARGS__))
#define DN_FE_15(M, x, ...) M(x) DN_EXPAND(DN_FE_14(M, __VA_ARGS__))
#define DN_FE_16(M, x, ...) M(x) DN_EXPAND(DN_FE_15(M, __VA_ARGS__))
#define DN_FE_17(M, x, ...) M(x) DN_EXPAND(DN_FE_16(M, __VA_ARGS__))
#define DN_FE_18(M, x, ...) M(x) DN_EXPAND(DN_FE_17(M, __VA_ARGS__))
#define DN_FE_19(M, x, ...) M(x) DN_EXPAND(DN_FE_18(M, __VA_ARGS__))
#define DN_FE_20(M, x, ...) M(x) DN_EXPAND(DN_FE_19(M, __VA_ARGS__))
#define DN_FE_21(M, x, ...) M(x) DN_EXPAND(DN_FE_20(M, __VA_ARGS__))
#define DN_FE_22(M, x, ...) M(x) DN_EXPAND(DN_FE_21(M, __VA_ARGS__))
#define DN_FE_23(M, x, ...) M(x) DN_EXPAND(DN_FE_22(M, __VA_ARGS__))
#define DN_FE_24(M, x, ...) M(x) DN_EXPAND(DN_FE_23(M, __VA_ARGS__))
#define DN_FE_25(M, x, ...) M(x) DN_EXPAND(DN_FE_24(M, __VA_ARGS__))
#define DN_FE_26(M, x, ...) M(x) DN_EXPAND(DN_FE_25(M, __VA_ARGS__))
#define DN_FE_27(M, x, ...) M(x) DN_EXPAND(DN_FE_26(M, __VA_ARGS__))
#define DN_FE_28(M, x, ...) M(x) DN_EXPAND(DN_FE_27(M, __VA_ARGS__))
#define DN_FE_29(M, x, ...) M(x) DN_EXPAND(DN_FE_28(M, __VA_ARGS__))
#define DN_FE_30(M, x, ...) M(x) DN_EXPAND(DN_FE_29(M, __VA_ARGS__))
#define DN_FE_31(M, x, ...) M(x) DN_EXPAND(DN_FE_30(M, __VA_ARGS__))
#define DN_FE_32(M, x, ...) M(x) DN_EXPAND(DN_FE_31(M, __VA_ARGS__))
#define DN_FE_33(M, x, ...) M(x) DN_EXPAND(DN_FE_32(M, __VA_ARGS__))
#define DN_FE_34(M, x, ...) M(x) DN_EXPAND(DN_FE_33(M, __VA_ARGS__))
#define DN_FE_35(M, x, ...) M(x) DN_EXPAND(DN_FE_34(M, __VA_ARGS__))
#define DN_FE_36(M, x, ...) M(x) DN_EXPAND(DN_FE_35(M, __VA_ARGS__))
#define DN_FE_37(M, x, ...) M(x) DN_EXPAND(DN_FE_36(M, __VA_ARGS__))
#define DN_FE_38(M, x, ...) M(x) DN_EXPAND(DN_FE_37(M, __VA_ARGS__))
#define DN_FE_39(M, x, ...) M(x) DN_EXPAND(DN_FE_38(M, __VA_ARGS__))
#define DN_FE_40(M, x, ...) M(x) DN_EXPAND(DN_FE_39(M, __VA_ARGS__))
#define DN_FE_41(M, x, ...) M(x) DN_EXPAND(DN_FE_40(M, __VA_ARGS__))
#define DN_FE_42(M, x, ...) M(x) DN_EXPAND(DN_FE_41(M, __VA_ARGS__))
#define DN_FE_43(M, x, ...) M(x) DN_EXPAND(DN_FE_42(M, __VA_ARGS__))
#define DN_FE_44(M, x, ...) M(x) DN_EXPAND(DN_FE_43(M, __VA_ARGS__))
#define DN_FE_45(M, x, ...) M(x) DN_EXPAND(DN_FE_44(M, __VA_ARGS__))
#define DN_FE_46(M, x, ...) M(x) DN_EXPAND(DN_FE_45(M, __VA_ARGS__))
#define DN_FE_47(M, x, ...) M(x) DN_EXPAND(DN_FE_46(M, __VA_ARGS__))
#define DN_FE_48(M, x, ...) M(x) DN_EXPAND(DN_FE_47(M, __VA_ARGS__))
#define DN_FE_49(M, x, ...) M(x) DN_EXPAND(DN_FE_48(M, __VA_ARGS__))
#define DN_FE_50(M, x, ...) M(x) DN_EXPAND(DN_FE_49(M, __VA_ARGS__))
#define DN_FE_51(M, x, ...) M(x) DN_EXPAND(DN_FE_50(M, __VA_ARGS__))
#define DN_FE_52(M, x, ...) M(x) DN_EXPAND(DN_FE_51(M, __VA_ARGS__))
#define DN_FE_53(M, x, ...) M(x) DN_EXPAND(DN_FE_52(M, __VA_ARGS__))
#define DN_FE_54(M, x, ...) M(x) DN_EXPAND(DN_FE_53(M, __VA_ARGS__))
#define DN_FE_55(M, x, ...) M(x) DN_EXPAND(DN_FE_54(M, __VA_ARGS__))
#define DN_FE_56(M, x, ...) M(x) DN_EXPAND(DN_FE_55(M, __VA_ARGS__))
#define DN_FE_57(M, x, ...) M(x) DN_EXPAND(DN_FE_56(M, __VA_ARGS__))
#define DN_FE_58(M, x, ...) M(x) DN_EXPAND(DN_FE_57(M, __VA_ARGS__))
#define DN_FE_59(M, x, ...) M(x) DN_EXPAND(DN_FE_58(M, __VA_ARGS__))
#define DN_FE_60(M, x, ...) M(x) DN_EXPAND(DN_FE_59(M, __VA_ARGS__))
#define DN_FE_61(M, x, ...) M(x) DN_EXPAND(DN_FE_60(M, __VA_ARGS__))
#define DN_FE_62(M, x, ...) M(x) DN_EXPAND(DN_FE_61(M, __VA_ARGS__))
#define DN_FE_63(M, x, ...) M(x) DN_EXPAND(DN_FE_62(M, __VA_ARGS__))
#define DN_FE_64(M, x, ...) M(x) DN_EXPAND(DN_FE_63(M, __VA_ARGS__))
#define DN_FE_65(M, x, ...) M(x) DN_EXPAND(DN_FE_64(M, __VA_ARGS__))
#define DN_FE_66(M, x, ...) M(x) DN_EXPAND(DN_FE_65(M, __VA_ARGS__))
#define DN_FE_67(M, x, ...) M(x) DN_EXPAND(DN_FE_66(M, __VA_ARGS__))
#define DN_FE_68(M, x, ...) M(x) DN_EXPAND(DN_FE_67(M, __VA_ARGS__))
#define DN_FE_69(M, x, ...) M(x) DN_EXPAND(DN_FE_68(M, __VA_ARGS__))
#define DN_FE_70(M, x, ...) M(x) DN_EXPAND(DN_FE_69(M, __VA_ARGS__))
#define DN_FE_71(M, x, ...) M(x) DN_EXPAND(DN_FE_70(M, __VA_ARGS__))
#define DN_FE_72(M, x, ...) M(x) DN_EXPAND(DN_FE_71(M, __VA_ARGS__))
#define DN_FE_73(M, x, ...) M(x) DN_EXPAND(DN_FE_72(M, __VA_ARGS__))
#define DN_FE_74(M, x, ...) M(x) DN_EXPAND(DN_FE_73(M, __VA_ARGS__))
#define DN_FE_75(M, x, ...) M(x) DN_EXPAND(DN_FE_74(M, __VA_ARGS__))
#define DN_FE_76(M, x, ...) M(x) DN_EXPAND(DN_FE_75(M, __VA_ARGS__))
#define DN_FE_77(M, x, ...) M(x) DN_EXPAND(DN_FE_76(M, __VA_ARGS__))
#define DN_FE_78(M, x, ...) M(x) DN_EXPAND(DN_FE_77(M, __VA_ARGS__))
#define DN_FE_79(M, x, ...) M(x) DN_EXPAND(DN_FE_78(M, __VA_ARGS__))
#define DN_FE_80(M, x, ...) M(x) DN_EXPAND(DN_FE_79(M, __VA_ARGS__))
#define DN_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19,     \
                   _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, \
                   _38, _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, \
                   _56, _57, _58, _59, _60, _61, _62, _63, _64, _65, _66, _67, _68, _69, _70, _71, _72, _73, \
                   _74, _75, _76, _77, _78, _79, _80, NAME, ...)                                             \
    NAME
#define DN_FOR_EACH(M, ...)                                                                                 \
    DN_EXPAND(DN_FE_PICK(                                                                                   \
        __VA_ARGS__, DN_FE_80, DN_FE_79, DN_FE_78, DN_FE_77, DN_FE_76, DN_FE_75, DN_FE_74, DN_FE_73,        \
        DN_FE_72, DN_FE_71, DN_FE_70, DN_FE_69, DN_FE_68, DN_FE_67, DN_FE_66, DN_FE_65, DN_FE_64, DN_FE_63, \
        DN_FE_62, DN_FE_61, DN_FE_60, DN_FE_59, DN_FE_58, DN_FE_57, DN_FE_56, DN_FE_55, DN_FE_54, DN_FE_53, \
        DN_FE_52, DN_FE_51, DN_FE_50, DN_FE_49, DN_FE_48, DN_FE_47, DN_FE_46, DN_FE_45, DN_FE_44, DN_FE_43, \
        DN_FE_42, DN_FE_41, DN_FE_40, DN_FE_39, DN_FE_38, DN_FE_37, DN_FE_36, DN_FE_35, DN_FE_34, DN_FE_33, \
        DN_FE_32, DN_FE_31, DN_FE_30, DN_FE_29, DN_FE_28, DN_FE_27, DN_FE_26, DN_FE_25, DN_FE_24, DN_FE_23, \
        DN_FE_22, DN_FE_21, DN_FE_20, DN_FE_19, DN_FE_18, DN_FE_17, DN_FE_16, DN_FE_15, DN_FE_14, DN_FE_13, \
        DN_FE_12, DN_FE_11, DN_FE_10, DN_FE_9, DN_FE_8, DN_FE_7, DN_FE_6, DN_FE_5, DN_FE_4, DN_FE_3,        \
        DN_FE_2, DN_FE_1)(M, __VA_ARGS__))
/// @endcond

namespace drivenet {
/// How a field travels on the wire, when that differs from the plain rule (the member's name
/// as the key, its own width, always sent). Only the wire code (JSON request bodies, the fields
/// of multipart bodies, answer parses) reads these; the JSON view for hosts and tools names fields by their
/// members.
namespace wire {

/// The flags of Options.
enum : unsigned {
    kRead32 = 1u << 0,     ///< a 64-bit member read as a signed 32-bit number (else 0)
    kOmitEmpty = 1u << 1,  ///< left out of a body when empty: "", 0, false, no elements
    kPositive = 1u << 2,   ///< left out of a body unless the number is greater than 0
    kText = 1u << 3,       ///< a number or flag sent as a JSON string ("12", "true")
    kLocal = 1u << 4,      ///< no field of a body, never read from an answer: the host's own,
                           ///< or carried another way (a local path, a multipart file part's name)
};

/// The wire options of one field (see DN_KEY and the macros after it).
struct Options {
    const char* key = nullptr;    ///< the wire key, when it differs from the member's name
    const char* under = nullptr;  ///< the object of the body or answer that holds the key
    unsigned flags = 0;           ///< kRead32, kOmitEmpty, kPositive, kText, kLocal

    /// Whether flag is set.
    constexpr bool has(unsigned flag) const { return (flags & flag) != 0; }
    /// Both options: o's key and object where it names one, the flags of both.
    constexpr Options operator|(const Options& o) const {
        return Options{o.key ? o.key : key, o.under ? o.under : under, flags | o.flags};
    }
};

/// Options naming the wire key.
constexpr Options withKey(const char* key) { return Options{key, nullptr, 0}; }
/// Options naming the object that holds the key.
constexpr Options withParent(const char* object) { return Options{nullptr, object, 0}; }
/// Options with flags only.
constexpr Options withFlags(unsigned flags) { return Options{nullptr, nullptr, flags}; }

}  // namespace wire
}  // namespace drivenet

/// @name Field options
/// For DN_FIELDS entries written as (member, options), combined with "|":
/// @code
///   (files, DN_KEY("list"))            the wire key is "list"
///   (viewCount, DN_UNDER("usage"))     read from / written into the object "usage"
///   (revision, DN_READ32)              a 64-bit member read with the 32-bit reader
///   (path, DN_OPTIONAL)                left out of a body when empty
///   (size, DN_POSITIVE | DN_TEXT)      sent as "12" when greater than 0, else left out
///   (localTag, DN_LOCAL)               no field of a body or an answer
/// @endcode
///@{
#define DN_KEY(k) ::drivenet::wire::withKey(k)                                 ///< the wire key is k
#define DN_UNDER(o) ::drivenet::wire::withParent(o)                            ///< held by the object o
#define DN_READ32 ::drivenet::wire::withFlags(::drivenet::wire::kRead32)       ///< wire::kRead32
#define DN_OPTIONAL ::drivenet::wire::withFlags(::drivenet::wire::kOmitEmpty)  ///< wire::kOmitEmpty
#define DN_POSITIVE ::drivenet::wire::withFlags(::drivenet::wire::kPositive)   ///< wire::kPositive
#define DN_TEXT ::drivenet::wire::withFlags(::drivenet::wire::kText)           ///< wire::kText
#define DN_LOCAL ::drivenet::wire::withFlags(::drivenet::wire::kLocal)         ///< wire::kLocal
///@}

/// @cond INTERNAL
// An entry is a member name or a parenthesised (member, options) pair.
#define DN_CAT_(a, b) a##b
#define DN_CAT(a, b) DN_CAT_(a, b)
#define DN_PAREN_PROBE(...) ~, 1
#define DN_SECOND_(a, b, ...) b
#define DN_SECOND(...) DN_EXPAND(DN_SECOND_(__VA_ARGS__))
#define DN_IS_PAREN(x) DN_SECOND(DN_PAREN_PROBE x, 0, ~)
// (this->f: a member may share the visitor's name, as a log entry's "v" does.)
#define DN_VISIT_PLAIN(f) v(#f, this->f, ::drivenet::wire::Options{});
#define DN_VISIT_WITH(f, ...) v(#f, this->f, ::drivenet::wire::Options{} | __VA_ARGS__);
#define DN_VISIT_0(f) DN_VISIT_PLAIN(f)
#define DN_VISIT_1(f) DN_VISIT_WITH f
#define DN_VISIT_FIELD(f) DN_CAT(DN_VISIT_, DN_IS_PAREN(f))(f)
/// @endcond

/// Lists a record's fields once, each named in JSON by its member's name, optionally with its
/// wire options. The list drives the JSON view (writing a record as an object and filling it
/// from one) and the wire (request bodies, answer parses). A visitor is called as
/// v(const char* name, Field& field, const drivenet::wire::Options& options).
#define DN_FIELDS(...)                           \
    template <class V>                           \
    void dnVisit(V& v) {                         \
        DN_FOR_EACH(DN_VISIT_FIELD, __VA_ARGS__) \
    }                                            \
    template <class V>                           \
    void dnVisit(V& v) const {                   \
        DN_FOR_EACH(DN_VISIT_FIELD, __VA_ARGS__) \
    }

/// A record without fields of its own.
#define DN_NO_FIELDS()  \
    template <class V>  \
    void dnVisit(V&) {} \
    template <class V>  \
    void dnVisit(V&) const {}
