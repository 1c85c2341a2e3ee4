#pragma once

#include <cstddef>

// The link between the program and its extension inside the web process: the names and the one
// limit both ends use. Plain names only, so both sides (which may not share WebKit headers)
// include it.
namespace selvaro::platform::gtk::page_link {

// The extension's file name, looked for in the web-extension folder.
inline constexpr const char* kExtensionFile = "libselvaro-page-link.so";

// The page-world global through which each document gets its own stamped channel: an object
// with `post(text)` and `document` (the document's token); `post` throws on a text it refuses. The
// bridge scripts take it at document start and remove it.
inline constexpr const char* kHostGlobal = "__SELVARO_HOST__";

// The largest text a document may post, in UTF-8 bytes: the host's limit of one host-channel
// text. A longer one is dropped in the web process, before it is copied out of the engine.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

// Web process → program.
// A document was created: (token, origin, is main frame). Sent before any of its scripts runs.
inline constexpr const char* kDocumentCreated = "selvaro.document-created";
inline constexpr const char* kDocumentCreatedType = "(ssb)";
// Documents are gone: (tokens).
inline constexpr const char* kDocumentsGone = "selvaro.documents-gone";
inline constexpr const char* kDocumentsGoneType = "(as)";
// A document posted a text: (token, origin, text as bytes).
inline constexpr const char* kMessage = "selvaro.message";
inline constexpr const char* kMessageType = "(ssay)";

// Program → web process.
// Evaluate a script in one document, if it is still the frame's current one: (token, script).
inline constexpr const char* kEvaluate = "selvaro.evaluate";
inline constexpr const char* kEvaluateType = "(say)";

}  // namespace selvaro::platform::gtk::page_link
