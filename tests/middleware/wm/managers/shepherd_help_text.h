// shepherd's help screen, byte for byte, as the tests expect it on standard error (progname as the sandbox
// installs it).
#pragma once

inline constexpr char kHelp[] =
    "Usage: /opt/osprel/vemk/bin/shepherd [--collectionsfile=path] [--daemonize]\n"
    "\nOptions:\n"
    "  -h, --help              This help screen.\n"
    "  -b, --balance           Enable load balancing of singleton processes.\n"
    "  -c, --collectionsfile   Specifies the fully-qualified path of the collections XML file that describes all "
    "of the collections.\n"
    "  -d, --daemonize         Run as a daemon as soon as we begin the monitoring loop.\n"
    "\n";
