# Prints every value of a table file as 'recno|FIELD|value' lines, read with
# Perl's XBase module (libdbd-xbase-perl), in the canonical form of
# dump_table.py. A missing module makes the script fail.
use strict;
use warnings;
use XBase;

my $table = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @names = $table->field_names;
my @types = $table->field_types;
for my $i (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($i);
  die $table->errstr unless defined $deleted;
  for my $f (0 .. $#names) {
    my ($type, $v) = ($types[$f], $values[$f]);
    my $text;
    if (!defined $v) {
      $text = '';
    } elsif ($type eq 'N' || $type eq 'F') {
      $text = sprintf('%.4f', $v);
    } elsif ($type eq 'L') {
      $text = $v ? 'T' : 'F';
    } else {
      ($text = $v) =~ s/ +$//;
      $text =~ s/\\/\\\\/g;
      $text =~ s/\r/\\r/g;
      $text =~ s/\n/\\n/g;
    }
    printf "%d|%s|%s\n", $i + 1, uc $names[$f], $text;
  }
}
