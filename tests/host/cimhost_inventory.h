/* The stand-in's inventory: every object kind of a storage system read
   through the providers' readers of the loaded library, printed as JSON.

   A record is an object whose members are the record's fields under their
   C names: texts as strings (null when absent), numbers as numbers, lists
   of texts or codes as arrays, lists of records as arrays of objects, held
   records as objects.  A kind is one line:

     records: ID KIND [RECORD,...]     the reader's list (or its one record)
     records: ID KIND none             the reader returned no list
     records: ID KIND failed TEXT      the reader failed
     records: ID KIND unavailable      the library does not export it

   Kinds: entry (the entry's flags and the tree's root volume name, iSCSI
   node name and state), disks, raid NAME, plex NAME, aggregates, volumes, luns, igroups,
   shares, localfs, quotas, snapshots, qtrees, sysinfo, version, ipinfo,
   fcports, iscsi, licenses, cifs, cf, raidconfig.  raid and plex read one
   group by name; without a name, inventory_read_all reads every plex the
   volumes name and every RAID group those plexes name. */
#ifndef WBR_CIMHOST_INVENTORY_H
#define WBR_CIMHOST_INVENTORY_H

#include <stdio.h>

#include "wbembrismi/filer.h"

/* Binds the readers the library exports; 1 when the list walk and the
   free functions are there (readers may be missing). */
int inventory_bind(void *handle);
/* One kind (name: the RAID group or plex, else NULL). */
void inventory_read(FILE *out, const char *id, Filer *filer, const char *kind, const char *name);
/* Every kind. */
void inventory_read_all(FILE *out, const char *id, Filer *filer);
/* The entry's update-in-progress flag: 1 while a caching thread works on
   it (until it swaps its new entry in or marks the old one offline), 0
   otherwise; -1 when the entry cannot be locked. */
int inventory_in_progress(Filer *filer);
/* For people: per kind its count and the first `first` records, one line
   each. */
void inventory_summary(FILE *out, const char *id, Filer *filer, int first);

#endif
