#pragma once

#include "packaging/documents/document_examination.h"

// The stamped PDF, opened by qpdf: whether the evaluators' reader will open
// it, and its version, pages, encryption and signatures for the log.
DocumentExamination examine_pdf(const QString& path, const std::atomic<bool>& cancelled);
