// The document expirer's program: its run is reaper_main (reaper_main.cpp).
#include "reaper.h"

// The retention services are linked in; the expirer never ingests.
int b_is_normal_ingestion = 0;

int main(int argc, char *argv[]) { return reaper_main(argc, argv); }
