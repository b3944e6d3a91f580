DROP TABLE IF EXISTS artists;
DROP TABLE IF EXISTS sequences;

ALTER TABLE playlist ADD COLUMN starttime TIMESTAMP DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN category INT NOT NULL DEFAULT 0;
ALTER TABLE playlist ADD COLUMN timing VARCHAR DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN fixtime TIME DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN metadata TEXT DEFAULT NULL;
ALTER TABLE playlist DROP CONSTRAINT playlist_pkey;
ALTER TABLE playlist ADD PRIMARY KEY (station, category, slot, pos);

ALTER TABLE template_assignment ADD COLUMN category INT NOT NULL DEFAULT 0;
ALTER TABLE template_assignment DROP CONSTRAINT template_assignment_pkey;
ALTER TABLE template_assignment ADD PRIMARY KEY (station, category, weekday, hour);

ALTER TABLE templates ADD COLUMN xmldata TEXT;
DROP TABLE templateitem_attributes;
DROP TABLE templateitems;

CREATE TABLE playlist_categories (
  idx INT PRIMARY KEY,
  name VARCHAR,
  groupname VARCHAR,
  target_duration INT NOT NULL DEFAULT 3600
);

ALTER TABLE playlistlog ADD COLUMN studio VARCHAR;

ALTER TABLE item_attributes DROP COLUMN station;
DELETE FROM item_attributes a USING item_attributes b WHERE a.item=b.item AND a.name=b.name AND a.ctid < b.ctid;
ALTER TABLE item_attributes ADD PRIMARY KEY (item, name);

ALTER TABLE item_folders DROP COLUMN station;
DELETE FROM item_folders a USING item_folders b WHERE a.item=b.item AND a.folder=b.folder AND a.ctid < b.ctid;
ALTER TABLE item_folders ADD PRIMARY KEY (item, folder);

ALTER TABLE folders DROP COLUMN station;

DELETE FROM folder_config WHERE folder IS NULL;
DELETE FROM folder_config a USING folder_config b
  WHERE a.folder=b.folder AND a.station=b.station AND a.name=b.name AND a.ctid < b.ctid;
ALTER TABLE folder_config ALTER COLUMN folder SET NOT NULL;
ALTER TABLE folder_config ALTER COLUMN station DROP NOT NULL;
ALTER TABLE folder_config ADD PRIMARY KEY (folder, station, name);

CREATE INDEX item_folders_folder ON item_folders(folder);
