DROP TABLE IF EXISTS artists;
DROP TABLE IF EXISTS sequences;

ALTER TABLE playlist RENAME TO temp;
CREATE TABLE playlist (
  station INT NOT NULL REFERENCES stations,
  category INT NOT NULL DEFAULT 0,
  slot DATETIME,
  pos INT,
  item INT REFERENCES items,
  duration REAL DEFAULT NULL,
  xmldata TEXT DEFAULT NULL,
  xmltype VARCHAR DEFAULT NULL,
  starttime DATETIME DEFAULT NULL,
  timing VARCHAR DEFAULT NULL,
  fixtime TIME DEFAULT NULL,
  metadata TEXT DEFAULT NULL,
  PRIMARY KEY (station, category, slot, pos)
);
INSERT INTO playlist (station, slot, pos, item, duration, xmldata, xmltype)
  SELECT station, slot, pos, item, duration, xmldata, xmltype FROM temp;
DROP TABLE temp;

ALTER TABLE template_assignment RENAME TO temp;
CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations,
  category INT NOT NULL DEFAULT 0,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL references templates,
  PRIMARY KEY (station, category, weekday, hour)
);
INSERT INTO template_assignment (station, weekday, hour, template) SELECT station, weekday, hour, template FROM temp;
DROP TABLE temp;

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

ALTER TABLE item_attributes RENAME TO temp;
CREATE TABLE item_attributes (
  item INT NOT NULL REFERENCES items,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (item, name)
);
INSERT OR REPLACE INTO item_attributes (item, name, value) SELECT item, name, value FROM temp ORDER BY rowid;
DROP TABLE temp;

ALTER TABLE item_folders RENAME TO temp;
CREATE TABLE item_folders (
  item INT NOT NULL REFERENCES items,
  folder INT NOT NULL REFERENCES folders,
  PRIMARY KEY (item, folder)
);
INSERT OR IGNORE INTO item_folders (item, folder) SELECT item, folder FROM temp ORDER BY rowid;
DROP TABLE temp;

ALTER TABLE folders DROP COLUMN station;

ALTER TABLE folder_config RENAME TO temp;
CREATE TABLE folder_config (
  folder INT NOT NULL REFERENCES folders,
  station INT REFERENCES stations,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (folder, station, name)
);
INSERT OR REPLACE INTO folder_config (folder, station, name, value)
  SELECT folder, station, name, value FROM temp WHERE folder IS NOT NULL ORDER BY rowid;
DROP TABLE temp;

CREATE INDEX item_folders_folder ON item_folders(folder);
CREATE INDEX playlist_stationitemslot ON playlist(station, item, slot);
