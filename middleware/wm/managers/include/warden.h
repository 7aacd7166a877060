// The process manager's interface shared with other programs: running a component's control script.
//
// A collection's components are started, stopped and asked about their state through their control
// scripts, one verb per call. The document expirer asks the storage manager's state script the same way.
#ifndef WARDEN_H
#define WARDEN_H

// Runs controlscript with the arguments "-operation" and "--mountpoint=mountpoint" (each one argument,
// never interpreted by a shell), its standard error joined to its standard output, which is read to its end
// and shown in the trace. Returns the script's exit status 0 to 255; 255 when it cannot be started or is
// ended by a signal. Thread-safe.
int invoke_control_script(const char *mountpoint, const char *controlscript, const char *operation);

#endif
