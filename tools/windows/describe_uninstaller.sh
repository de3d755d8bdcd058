#!/usr/bin/env bash
# Gives the uninstaller its own file description. NSIS writes the
# uninstaller from the installer's own stub, version resource and all, so
# the uninstaller would call itself "<product> 安装程序"; here, before it
# is signed and embedded, that text becomes "<product> 卸载程序", as long
# in UTF-16, and the integrity check NSIS keeps in the file's last four
# bytes (CRC-32 of everything after the first 512 bytes of headers) is
# taken anew, with zlib's CRC-32.
# Usage: describe_uninstaller.sh FILE   (PRODUCT_NAME: the product's name)
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ -n "${PRODUCT_NAME:-}" ] || die "describe_uninstaller: PRODUCT_NAME is not set"
PRODUCT_NAME="$PRODUCT_NAME" perl -e '
  use strict;
  use warnings;
  use Encode qw(encode decode);
  use Compress::Zlib qw(crc32);
  my ($file) = @ARGV;
  my $product = decode("UTF-8", $ENV{PRODUCT_NAME});
  open(my $in, "<:raw", $file) or die "cannot read $file: $!\n";
  my $data = do { local $/; <$in> };
  close($in);
  my $headers = 512;
  die "$file is too short for an NSIS program\n" if length($data) < $headers + 4;
  my $crc = sub { crc32(substr($data, $headers, length($data) - $headers - 4)) };
  unpack("V", substr($data, -4)) == $crc->() or die "$file: NSIS integrity check not where it is expected\n";
  my $from = encode("UTF-16LE", "$product \x{5B89}\x{88C5}\x{7A0B}\x{5E8F}");
  my $to = encode("UTF-16LE", "$product \x{5378}\x{8F7D}\x{7A0B}\x{5E8F}");
  my $count = () = $data =~ /\Q$from\E/g;
  $count == 1 or die "$file: the installer description occurs $count times, not once\n";
  $data =~ s/\Q$from\E/$to/;
  substr($data, -4) = pack("V", $crc->());
  open(my $out, ">:raw", $file) or die "cannot write $file: $!\n";
  print $out $data or die "cannot write $file: $!\n";
  close($out) or die "cannot write $file: $!\n";
' "$1" || die "describe_uninstaller: could not describe $1"
echo "described $1"
