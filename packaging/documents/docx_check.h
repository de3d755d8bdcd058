#pragma once

#include "packaging/documents/document_examination.h"

// A Word document, opened as the package it must be: a ZIP archive of
// stored or deflated members, each of one name and reading back whole,
// with the content types, the main document part and every part the
// package's and the main part's relationships reach there, the XML ones
// well-formed.
DocumentExamination examine_docx(const QString& path, const std::atomic<bool>& cancelled);
