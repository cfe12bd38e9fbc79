#!/usr/bin/perl
# Makes the size of every file record of an image's ISO 9660 tree (the
# primary volume descriptor's) run past the end of the image; the Joliet
# and UDF trees stay as they were. For the read benchmark.
#
#   iso_sizes_past_end.pl IMAGE
#
# Prints how many records it changed.
use strict;
use warnings;

my ($image) = @ARGV;
die "usage: $0 IMAGE\n" unless defined $image;

use constant SECTOR => 2048;
open my $fh, '+<:raw', $image or die "$image: $!\n";
# The image's size in bytes runs past its end wherever a file's data starts.
my $past_end = -s $fh;

sub read_at {
    my ($offset, $length) = @_;
    seek $fh, $offset, 0 or die "seek: $!\n";
    read($fh, my $bytes, $length) == $length or die "$image: short read at $offset\n";
    return $bytes;
}

my $pvd = read_at(16 * SECTOR, SECTOR);
die "$image: no primary volume descriptor\n" unless substr($pvd, 0, 6) eq "\x01CD001";
my ($root_start, $root_size) = unpack('x2 V x4 V', substr($pvd, 156, 34));

my $changed = 0;
my @folders = ([$root_start, $root_size]);
my %seen = ($root_start => 1);
while (my $folder = shift @folders) {
    my ($start, $size) = @$folder;
    my $records = read_at($start * SECTOR, $size);
    for (my $at = 0; $at < $size;) {
        my $length = ord substr($records, $at, 1);
        if ($length == 0) {  # nothing more in this sector
            $at = (int($at / SECTOR) + 1) * SECTOR;
            next;
        }
        my ($data_start, $data_size, $flags, $name_length) = unpack('x2 V x4 V x11 C x6 C', substr($records, $at, 33));
        my $name = substr($records, $at + 33, $name_length);
        if ($name ne "\0" && $name ne "\1") {
            if ($flags & 2) {
                push @folders, [$data_start, $data_size] unless $seen{$data_start}++;
            } else {
                # The size is recorded both ways round, little-endian first.
                seek $fh, $start * SECTOR + $at + 10, 0 or die "seek: $!\n";
                print {$fh} pack('V N', $past_end, $past_end) or die "write: $!\n";
                ++$changed;
            }
        }
        $at += $length;
    }
}
close $fh or die "$image: $!\n";
print "$changed records changed\n";
