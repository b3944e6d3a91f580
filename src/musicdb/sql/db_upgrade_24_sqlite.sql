ALTER TABLE template_assignment RENAME TO temp;
CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition VARCHAR NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL references templates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO template_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

ALTER TABLE musictemplate_assignment RENAME TO temp;
CREATE TABLE musictemplate_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition VARCHAR NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES musictemplates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO musictemplate_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

ALTER TABLE transitiontemplate_assignment RENAME TO temp;
CREATE TABLE transitiontemplate_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition VARCHAR NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES transitiontemplates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO transitiontemplate_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

#FAILSAFE# ALTER TABLE playlist ADD COLUMN starttime DATETIME DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN startposition REAL DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN stoptime DATETIME DEFAULT NULL;

ALTER TABLE items ADD COLUMN level_peak REAL;
ALTER TABLE items ADD COLUMN level_truepeak REAL;
ALTER TABLE items ADD COLUMN level_loudness REAL;
ALTER TABLE items ADD COLUMN options VARCHAR;
