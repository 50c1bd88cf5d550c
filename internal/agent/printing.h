#pragma once
// Where a job prints, and turning a job's document (or the test page) into
// printer output.
#include <string>
#include <string_view>
#include <utility>

#include "api/wire.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "base/time.h"
#include "render/document.h"
#include "render/raster.h"

namespace vv::agent {

// 58 stays 58; every other width prints as 80.
int PaperOrDefault(int width);

// The job's printer (trimmed), else the configured default; the job's width,
// else the configured one, through PaperOrDefault.
std::pair<std::string, int> JobTarget(const config::Config& cfg, const api::Job& job);

// Checks, renders, encodes and prints one job document. ctx bounds the
// output (a stopping agent does not wait for a stuck printer). When drawn is
// set it receives the picture sent to the printer (left empty when the
// document could not be drawn), printed or not.
Result<> PrintDocument(const Context& ctx, const config::Config& cfg, const std::string& printer, int paperWidth,
                       std::string_view document, render::Raster* drawn = nullptr);

// "Касса", "Кухня", "Бар" for "receipt", "kitchen", "bar"; empty otherwise.
std::string TestPurposeLabel(std::string_view purpose);

// The test page as a document (exposed so its content can be checked).
render::Document TestPage(const std::string& printer, std::string_view purpose, WallTime now);

Result<> PrintTest(const Context& ctx, const config::Config& cfg, const std::string& printer, std::string_view purpose, int paperWidth,
                   render::Raster* drawn = nullptr);

}  // namespace vv::agent
