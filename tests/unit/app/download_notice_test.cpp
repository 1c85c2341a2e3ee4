/*
 * Compares the script returned by downloadNoticeScript() with a full copy held in the test, so
 * that a change to either one alone fails. The copy is a raw string literal joined to a second
 * literal of spaces, which makes the expected text end in indentation with no final newline.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "program/download_notice.hpp"

namespace selvaro::program {
namespace {

// The notice as the page must receive it; any editor "tidying" of the .js file shows up here.
constexpr std::string_view kExpected = R"JS(
                    // Override click handlers for download links
                    document.addEventListener('click', function(e) {
                        const target = e.target.closest('a[href*="/download"], a[href*=".pdf"], a[href*=".xlsx"], a[href*=".xml"], button[onclick*="download"]');
                        if (target) {
                            // Show toast notification
                            const toast = document.createElement('div');
                            toast.innerHTML = '📥 Download started - check your Downloads folder';
                            toast.style.cssText = 'position:fixed;bottom:20px;right:20px;background:#1a237e;color:white;padding:16px 24px;border-radius:8px;z-index:99999;font-family:sans-serif;box-shadow:0 4px 12px rgba(0,0,0,0.3);animation:slideIn 0.3s ease';
                            document.body.appendChild(toast);
                            setTimeout(() => toast.remove(), 4000);
                        }
                    }, true);

                    // Add animation style
                    const style = document.createElement('style');
                    style.textContent = '@keyframes slideIn{from{transform:translateX(100%);opacity:0}to{transform:translateX(0);opacity:1}}';
                    document.head.appendChild(style);
)JS"
                                       "                ";

// Both sides are compared over their whole length, including the leading newline, the indentation
// and the UTF-8 bytes of the emoji. An intended change to the script therefore has to be made in
// kExpected as well.
TEST(DownloadNotice, ScriptIsByteForByteTheNotice) {
  EXPECT_EQ(downloadNoticeScript(), kExpected);
}

}  // namespace
}  // namespace selvaro::program
