#pragma once
// Printing a job again from its kept picture, without the website: a
// cashier reprints the kitchen ticket that jammed. The picture holds the
// very dots that were sent; they go out again with a cut and without the
// cash drawer's pulse (a reprint pays nothing out).
#include <cstdint>
#include <string>

#include "agent/job_pictures.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace vv::agent {

// "pictures of printed receipts are not kept"
const Error& ErrPicturesOff();

// The kept job whose picture is image (its Picture path filled), once a
// picture still being written is done. ErrPicturesOff when keeping is
// turned off in cfg, ErrPictureNotFound when the picture is gone.
Result<KeptJob> KeptJobOf(const config::Config& cfg, int64_t image);

// Sends the picture's dots to printer, or to the printer the job went to
// when printer is empty ("no printer selected" when both are).
Result<> PrintAgain(const Context& ctx, const config::Config& cfg, const KeptJob& job, std::string_view printer);

// Where a reprint of job goes: printer trimmed, else the job's own.
std::string ReprintTarget(const KeptJob& job, std::string_view printer);

}  // namespace vv::agent
