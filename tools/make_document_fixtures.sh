#!/usr/bin/env bash
# Re-zips a Word package written by the tests' own writer with the zip
# tools a bidder's file may pass through, into tests/support/documents/:
# with data descriptors after each member (Info-ZIP's zip -fd), as bsdtar
# writes it, and with BZip2 members, which Word does not read. Needs the
# build (tests/document_writer), Info-ZIP's zip and unzip, and bsdtar.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/tests/support/documents
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tests/document_writer "$work" unused.pdf 0 package.docx 3000 unused.docx 0
mkdir "$work/parts"
cd "$work/parts"
unzip -q ../package.docx
mapfile -t names < <(unzip -Z1 ../package.docx)
# The same bytes on every run.
touch -d '2024-05-01 09:30:00 UTC' "${names[@]}"
export TZ=UTC
rm -f "$out"/{data_descriptors,bsdtar,bzip2}.docx
zip -q -X -D -fd "$out/data_descriptors.docx" "${names[@]}"
bsdtar --format zip -cf "$out/bsdtar.docx" "${names[@]}"
zip -q -X -D -Z bzip2 "$out/bzip2.docx" "${names[@]}"
