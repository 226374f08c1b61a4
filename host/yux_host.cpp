namespace yuxhost { int placeholder = 0; }
