#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# The Linux side of the Windows stand-in ssh (standin_ssh.cpp): listens on a free port of
# 127.0.0.1, writes its number into PORT_FILE, and for each connection starts COMMAND (parport
# serve ...) through a relay process of its own that carries the bytes both ways. Killing a relay
# cuts that link as a network would: the server sees its input end, the stand-in its connection.
#   link_bridge.pl PORT_FILE COMMAND [ARGUMENT...]
use strict;
use warnings;
use IO::Select;
use IO::Socket::INET;

my ($port_file, @command) = @ARGV;
my $listener = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5)
    or die "link_bridge: cannot listen: $!\n";
open(my $out, '>', "$port_file.tmp") or die "link_bridge: $port_file: $!\n";
print $out $listener->sockport, "\n";
close $out;
rename "$port_file.tmp", $port_file or die "link_bridge: $port_file: $!\n";
$SIG{CHLD} = 'IGNORE';

while (1) {
    my $client = $listener->accept or next;
    my $relay = fork // die "link_bridge: fork: $!\n";
    if ($relay) {
        close $client;
        next;
    }
    close $listener;
    pipe(my $server_in, my $to_server) or die;
    pipe(my $from_server, my $server_out) or die;
    my $server = fork // die "link_bridge: fork: $!\n";
    if (!$server) {
        open(STDIN, '<&', $server_in) or die;
        open(STDOUT, '>&', $server_out) or die;
        close $_ for $client, $to_server, $from_server, $server_in, $server_out;
        exec @command or die "link_bridge: cannot start $command[0]: $!\n";
    }
    close $_ for $server_in, $server_out;
    my $select = IO::Select->new($client, $from_server);
    while (my @ready = $select->can_read) {
        for my $from (@ready) {
            my $n = sysread($from, my $bytes, 65536);
            if (!$n) {
                exit 0 if $from == $from_server;  # the server has ended: the link closes
                close $to_server;                 # the client's end: the server's input ends
                $select->remove($client);
                next;
            }
            syswrite($from == $client ? $to_server : $client, $bytes) or exit 0;
        }
    }
    exit 0;
}
