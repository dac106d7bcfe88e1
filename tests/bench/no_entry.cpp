// Defines one integer and no function, so it offers no createdsimmodel.
int bench_no_entry_marker = 1;
