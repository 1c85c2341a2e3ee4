#pragma once

#include <compare>
#include <string>

namespace selvaro::shell {

// One document of a web view: a frame's page from its creation until a navigation replaces it
// or the frame goes. Named by a random token drawn in the web process, so the host can send a
// script to that document and no other; a frame keeps its id across navigations, a document
// never outlives one.
struct DocumentId {
  std::string token;

  bool empty() const { return token.empty(); }
  friend auto operator<=>(const DocumentId&, const DocumentId&) = default;
  friend bool operator==(const DocumentId&, const DocumentId&) = default;
};

// A document as the web process announces it, before any of its own scripts runs.
struct PageDocument {
  DocumentId id;
  // The document's own origin as its frame sees it ("null" for a sandboxed frame); read where
  // page script cannot reach.
  std::string origin;
  bool mainFrame = false;
};

// A text a document posted to the host channel, stamped outside the page's script world with
// the document that sent it and that document's origin.
struct HostMessage {
  DocumentId document;
  std::string origin;
  std::string text;
};

}  // namespace selvaro::shell
