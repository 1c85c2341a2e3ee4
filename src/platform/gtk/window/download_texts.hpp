#pragma once

// What the program itself says to the user about downloads, in one place for translation.

namespace selvaro::platform::gtk::download_texts {

// The question asked when a page starts downloads by itself, and its answers.
inline constexpr const char* kSeveralFiles = "This page wants to download several files";
inline constexpr const char* kAllow = "Allow";
inline constexpr const char* kBlock = "Block";

}  // namespace selvaro::platform::gtk::download_texts
