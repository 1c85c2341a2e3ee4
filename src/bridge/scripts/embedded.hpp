#pragma once

#include <string_view>

// The page script files, embedded byte for byte at build time.
namespace selvaro::bridge::scripts {

std::string_view ipcShimJs();
std::string_view markerJs();
std::string_view payloadEncoderJs();
std::string_view sendJs();
std::string_view metadataJs();
std::string_view coreBundleJs();
std::string_view prototypeFreezeJs();
std::string_view patternJs();
std::string_view patternRouterJs();
std::string_view coreJs();
std::string_view eventInitJs();
std::string_view eventModuleJs();
std::string_view pathModuleJs();
std::string_view windowModuleJs();
std::string_view listenJs();
std::string_view eventDeliveryJs();

}  // namespace selvaro::bridge::scripts
