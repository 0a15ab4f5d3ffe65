// The commands of brimvale-pack. Each takes the arguments after its own name and returns the
// process exit status (0 on success); errors are printed to standard error as "brimvale-pack:
// <command>: <what went wrong>".
#pragma once

int RunBuild(int argc, char** argv);
int RunKeygen(int argc, char** argv);
int RunArchive(int argc, char** argv);
int RunList(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunWrapper(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunParams(int argc, char** argv);
int RunLaunchFile(int argc, char** argv);
int RunCheckProject(int argc, char** argv);
