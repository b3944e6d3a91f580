CREATE INDEX IF NOT EXISTS items_storagefilename_nocase ON items(storage, filename COLLATE NOCASE);
