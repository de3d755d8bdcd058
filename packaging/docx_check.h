#pragma once

#include "packaging/document_examination.h"

// A Word document, opened as the package it must be: a ZIP archive whose
// every member reads back whole, with the content types and the main
// document part that Word looks for, both well-formed XML.
DocumentExamination examine_docx(const QString& path, const std::atomic<bool>& cancelled);
