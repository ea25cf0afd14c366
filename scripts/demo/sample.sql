-- The demo's shop: customers, products and orders. The rows are made with the sequence engine
-- (seq_1_to_N), so that the file stays short and every run loads the same data: names in
-- Cyrillic and Latin letters, NULLs, DECIMAL prices, DATE and DATETIME columns.
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS demo_shop;
CREATE DATABASE demo_shop CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE demo_shop;

CREATE TABLE customers (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(60) NOT NULL,
  city VARCHAR(40) NOT NULL,
  email VARCHAR(80) NULL,           -- NULL: no address given
  birthday DATE NULL,               -- NULL: not told
  registered DATETIME NOT NULL
);

CREATE TABLE products (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(60) NOT NULL,
  category VARCHAR(30) NOT NULL,
  price DECIMAL(10,2) NOT NULL,
  stock INT NULL,                   -- NULL: made to order
  added DATE NOT NULL
);

CREATE TABLE orders (
  id INT NOT NULL PRIMARY KEY,
  customer_id INT NOT NULL,
  product_id INT NOT NULL,
  qty SMALLINT NOT NULL,
  unit_price DECIMAL(10,2) NOT NULL,
  ordered DATETIME NOT NULL,
  shipped DATE NULL,                -- NULL: not shipped yet
  note VARCHAR(80) NULL,
  KEY (customer_id),
  KEY (product_id),
  KEY (ordered)
);

INSERT INTO products VALUES
  (1, 'Чай чёрный «Ассам», 250 г', 'Напитки', 4.90, 120, '2021-02-01'),
  (2, 'Coffee beans, 1 kg', 'Drinks', 18.50, 40, '2021-02-01'),
  (3, 'Мёд липовый, 500 г', 'Бакалея', 7.25, 65, '2021-03-15'),
  (4, 'Olive oil, extra virgin, 750 ml', 'Pantry', 11.40, 80, '2021-03-15'),
  (5, 'Гречка ядрица, 900 г', 'Бакалея', 2.35, 300, '2021-04-01'),
  (6, 'Pasta fusilli, 500 g', 'Pantry', 1.95, 260, '2021-04-01'),
  (7, 'Варенье из морошки', 'Бакалея', 9.80, NULL, '2021-06-10'),
  (8, 'Maple syrup, 250 ml', 'Pantry', 8.60, 45, '2021-06-10'),
  (9, 'Пряник тульский', 'Сладости', 3.10, 150, '2021-09-01'),
  (10, 'Dark chocolate 85 %', 'Sweets', 2.80, 210, '2021-09-01'),
  (11, 'Сгущёнка, 380 г', 'Сладости', 1.85, 400, '2021-10-05'),
  (12, 'Stroopwafels, 8 pcs', 'Sweets', 3.45, 90, '2021-10-05'),
  (13, 'Самовар электрический, 3 л', 'Посуда', 129.00, 6, '2022-01-20'),
  (14, 'French press, 1 l', 'Kitchen', 24.90, 18, '2022-01-20'),
  (15, 'Кружка «Хохлома»', 'Посуда', 6.50, NULL, '2022-02-14'),
  (16, 'Espresso cups, set of 6', 'Kitchen', 19.99, 25, '2022-02-14'),
  (17, 'Пельмени сибирские, 1 кг', 'Заморозка', 6.95, 70, '2022-03-01'),
  (18, 'Pierogi ruskie, 500 g', 'Frozen', 4.40, 55, '2022-03-01'),
  (19, 'Икра красная, 140 г', 'Деликатесы', 21.60, 12, '2022-05-05'),
  (20, 'Jamón serrano, 100 g', 'Deli', 5.75, 60, '2022-05-05'),
  (21, 'Квас хлебный, 1,5 л', 'Напитки', 1.60, 180, '2022-06-01'),
  (22, 'Ginger beer, 330 ml', 'Drinks', 1.45, 240, '2022-06-01'),
  (23, 'Сыр «Российский», 300 г', 'Молочное', 5.20, 85, '2022-07-12'),
  (24, 'Gruyère AOP, 250 g', 'Dairy', 7.90, 35, '2022-07-12'),
  (25, 'Творог 9 %, 400 г', 'Молочное', 2.70, 95, '2022-08-08'),
  (26, 'Skyr natural, 450 g', 'Dairy', 2.95, 75, '2022-08-08'),
  (27, 'Хлеб бородинский', 'Выпечка', 1.90, 50, '2022-09-19'),
  (28, 'Sourdough loaf', 'Bakery', 4.20, 30, '2022-09-19'),
  (29, 'Матрёшка, 5 кукол', 'Сувениры', 34.00, NULL, '2022-11-01'),
  (30, 'Snow globe "Berlin"', 'Souvenirs', 12.50, 20, '2022-11-01'),
  (31, 'Шаль павловопосадская', 'Сувениры', 89.00, 4, '2022-12-01'),
  (32, 'Wool scarf, merino', 'Clothing', 39.95, 15, '2022-12-01'),
  (33, 'Валенки, размер 42', 'Одежда', 54.00, NULL, '2023-01-10'),
  (34, 'Rain boots, size 42', 'Clothing', 44.50, 10, '2023-01-10'),
  (35, 'Книга «Мастер и Маргарита»', 'Книги', 14.30, 22, '2023-02-01'),
  (36, 'Book "Don Quixote"', 'Books', 16.80, 14, '2023-02-01'),
  (37, 'Шахматы деревянные', 'Игры', 42.00, 8, '2023-03-03'),
  (38, 'Jigsaw puzzle, 1000 pcs', 'Games', 17.60, 26, '2023-03-03'),
  (39, 'Подарочная карта', 'Услуги', 50.00, NULL, '2023-04-01'),
  (40, 'Gift card', 'Services', 25.00, NULL, '2023-04-01');

-- 400 customers, every second one with a Cyrillic name and city.
INSERT INTO customers
SELECT seq,
       IF(seq % 2 = 0,
          CONCAT(ELT(1 + (seq DIV 2) % 10, 'Анна', 'Борис', 'Вера', 'Григорий', 'Дарья', 'Евгений',
                     'Жанна', 'Зоя', 'Игорь', 'Ксения'), ' ',
                 ELT(1 + (seq DIV 2 * 3 + seq DIV 20) % 10, 'Коваленко', 'Бондаренко', 'Ткаченко', 'Шевченко',
                     'Кравчук', 'Мельник', 'Черных', 'Белых', 'Седых', 'Гончаренко')),
          CONCAT(ELT(1 + (seq DIV 2) % 10, 'Anna', 'Bruno', 'Chloé', 'David', 'Elena', 'François',
                     'Greta', 'Hugo', 'Ingrid', 'José'), ' ',
                 ELT(1 + (seq DIV 2 * 3 + seq DIV 20) % 10, 'Müller', 'García', 'Rossi', 'Novák', 'Dubois', 'Jensen',
                     'Silva', 'Kowalski', 'O''Brien', 'Smith'))),
       IF(seq % 2 = 0,
          ELT(1 + seq % 5, 'Москва', 'Санкт-Петербург', 'Новосибирск', 'Казань', 'Екатеринбург'),
          ELT(1 + seq % 6, 'Berlin', 'Madrid', 'Roma', 'Praha', 'Paris', 'København')),
       IF(seq % 7 = 0, NULL, CONCAT('customer', seq, '@example.com')),
       IF(seq % 5 = 0, NULL, DATE '1950-01-01' + INTERVAL (seq * 3517) % 18000 DAY),
       TIMESTAMP '2019-01-01 08:00:00' + INTERVAL (seq * 2654435) % 126144000 SECOND
FROM seq_1_to_400;

-- 3000 orders through 2023, about eight a day; the most recent ones are not shipped yet.
INSERT INTO orders
SELECT s.seq,
       1 + (s.seq * 7919) % 400,
       p.id,
       1 + (s.seq * 13) % 5,
       IF(s.seq % 11 = 0, ROUND(p.price * 0.9, 2), p.price),
       TIMESTAMP '2023-01-01 08:00:00' + INTERVAL s.seq * 10500 + (s.seq * 7919) % 3600 SECOND,
       IF(s.seq > 2920 OR s.seq % 17 = 0, NULL,
          DATE(TIMESTAMP '2023-01-01 08:00:00' + INTERVAL s.seq * 10500 SECOND) + INTERVAL 1 + s.seq % 6 DAY),
       CASE s.seq % 23
         WHEN 0 THEN 'Позвонить перед доставкой'
         WHEN 5 THEN 'Gift wrap, please'
         WHEN 9 THEN 'Оставить у двери'
         ELSE NULL
       END
FROM seq_1_to_3000 s
JOIN products p ON p.id = 1 + (s.seq * 37 + s.seq DIV 40) % 40;
